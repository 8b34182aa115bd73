// The main loop: tasks posted from any thread run on the main thread in the
// order they were posted, and the loop returns the code of the exit asked for.
#include <algorithm>
#include <thread>

#include "harness.h"

namespace zorvo::conformance {
namespace {

using MainLoop = BackendTest;

TEST_P(MainLoop, PostedTasksRunInOrderOnTheMainThreadAndTheLoopReturnsTheExitCode) {
  start();
  std::vector<int> order;
  bool main_thread_everywhere = true;
  const auto post = [&](int first, int count) {
    for (int i = first; i < first + count; ++i)
      backend_->post_to_main([&, i] {
        main_thread_everywhere = main_thread_everywhere && backend_->on_main_thread();
        order.push_back(i);
      });
  };
  if (driver_->lacks(Ability::other_threads)) {
    post(0, 50);
  } else {
    EXPECT_TRUE(backend_->on_main_thread());
    std::thread worker([&] {
      EXPECT_FALSE(backend_->on_main_thread());
      post(0, 50);
    });
    worker.join();
  }
  int readied = 0;
  const int code = backend_->run_event_loop([&] {
    ++readied;
    post(50, 50);
    backend_->post_to_main([&] { backend_->request_exit(7); });
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(readied, 1);
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[std::size_t(i)] = i;
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(main_thread_everywhere);
}

ZORVO_FOR_EACH_BACKEND(MainLoop);

}  // namespace
}  // namespace zorvo::conformance
