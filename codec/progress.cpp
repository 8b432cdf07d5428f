#include "codec/progress.h"

#include <cfloat>
#include <cstdio>

// The percentage is defined in single precision; a platform that evaluates
// float expressions in a wider type would print other figures.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");

namespace tolvarine {

namespace {

const char* const spinner[4] = {"|", "/", "-", "\\"};

}  // namespace

progress_state start_progress(uint32_t size) {
  return progress_state{static_cast<float>(size + 1), 0};
}

int progress_percent(uint32_t i, float denominator) {
  const float x = static_cast<float>(i + 1);
  const float y = x * 100.0f;
  return static_cast<int>(y / denominator);
}

void print_progress_line(progress_state& p, uint32_t i) {
  std::printf("%s; Each rotation means 128KB are encoded; Done %d%%\r", spinner[p.spinner],
              progress_percent(i, p.denominator));
  p.spinner = (p.spinner + 1) % 4;
}

void print_final_line(const progress_state& p) {
  std::printf("%s; Each rotation means 128KB are encoded; Done %d%%\n", spinner[p.spinner], 100);
}

}  // namespace tolvarine
