#include "mask/memoryplan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A need within the limit is kept; one above it takes fewer threads where that is
// enough; one that even a thread cannot fit is refused, naming the need, the limit and
// what set it.
TEST(MemoryPlan, FitsTheThreadsOrRefusesWithBothFigures) {
  const MemoryNeed on_eight = mask_memory_need(200'000'000, 16, 8);
  const MemoryNeed on_one = mask_memory_need(200'000'000, 16, 1);
  EXPECT_EQ(on_eight.bytes() - on_one.bytes(), 7 * on_eight.per_thread);
  // The tables of 16-letter oligos alone are half a GiB, a fourth of that at 15 letters.
  EXPECT_EQ(on_one.tables, 512 * kMiB);
  EXPECT_EQ(mask_memory_need(200'000'000, 15, 1).tables, 256 * kMiB);

  MemoryNeed need = on_eight;
  ASSERT_TRUE(fit_memory_need(need, {}).ok());  // no limit
  ASSERT_TRUE(fit_memory_need(need, {on_eight.bytes(), "--memory"}).ok());
  EXPECT_EQ(need.threads, 8u);

  ASSERT_TRUE(fit_memory_need(need, {on_one.bytes() + 3 * on_one.per_thread, "--memory"}).ok());
  EXPECT_EQ(need.threads, 4u);

  need = on_eight;
  const Status refused = fit_memory_need(need, {on_one.bytes() - 1, "the job's cgroup limit"});
  ASSERT_FALSE(refused.ok());
  const std::string& message = refused.detail();
  EXPECT_NE(message.find(std::to_string((on_one.bytes() + kMiB - 1) / kMiB) + " MiB"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("the job's cgroup limit of"), std::string::npos) << message;
}

}  // namespace
