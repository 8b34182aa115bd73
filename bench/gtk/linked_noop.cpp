// The floor for a second launch: a program that loads exactly the libraries
// zorvo-desktop links and ends at once.
int main() { return 0; }
