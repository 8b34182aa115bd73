#include <iostream>

#include <gtest/gtest.h>

#include "context/app_context.h"
#include "counting_allocator.h"

namespace zorvo::context {
namespace {

std::size_t text_size(Names names) {
  std::size_t size = 0;
  for (std::string_view name : names) size += name.size();
  return size;
}

// Reads every text of the built-in security data, so that any lazily built
// part would have to allocate here.
std::size_t walk_security_data() {
  std::size_t size = 0;
  for (const Manifest& manifest : catalogue) {
    size += manifest.key.size() + text_size(manifest.default_set.permissions);
    for (const Permission& permission : manifest.permissions) {
      size += permission.identifier.size() + text_size(permission.commands_allowed) +
              text_size(permission.commands_denied) + text_size(permission.scope.allow) +
              text_size(permission.scope.deny);
    }
  }
  for (const Grant& grant : grants) {
    size += text_size(grant.windows) + text_size(grant.webviews) + text_size(grant.permissions) +
            grant.remote.host.size();
  }
  for (const CommandEntries& command : grant_table.allowed) {
    size += command.command.size();
    for (const GrantEntry& entry : command.entries) size += text_size(entry.windows) + text_size(entry.webviews);
  }
  if (const Scope* opener = module_scope(grant_table, "opener")) size += text_size(opener->allow);
  return size;
}

TEST(HeapAllocations, SecurityDataAllocatesNothing) {
  std::size_t before = heap_allocations;
  std::size_t size = walk_security_data();
  std::size_t made = heap_allocations - before;
  EXPECT_GT(size, 0u);
  EXPECT_EQ(made, 0u);
}

TEST(HeapAllocations, MakeAppContextReportsItsAllocations) {
  std::size_t before = heap_allocations;
  Result<AppContext> context = make_app_context();
  std::size_t made = heap_allocations - before;
  ASSERT_TRUE(context.ok()) << context.error().text;
  // The parsed addresses and the window list are all that should allocate;
  // zero would mean the counter is not counting.
  EXPECT_GT(made, 0u);
  std::cout << "make_app_context: " << made << " heap allocations\n";
  RecordProperty("heap_allocations", static_cast<int>(made));
}

}  // namespace
}  // namespace zorvo::context
