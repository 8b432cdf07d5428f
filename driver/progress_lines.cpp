#include "driver/progress_lines.h"

#include <cfloat>
#include <cstdio>

// The percentage is defined in single precision; a platform that evaluates
// float expressions in a wider type would print other figures.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");

namespace tolvarine {

namespace {

const char* const spinner[4] = {"|", "/", "-", "\\"};

void print_progress_line(void* context, uint32_t i) {
  progress_lines& p = *static_cast<progress_lines*>(context);
  std::printf("%s; Each rotation means 128KB are encoded; Done %d%%\r", spinner[p.spinner],
              progress_percent(i, p.denominator));
  p.spinner = (p.spinner + 1) % 4;
}

void print_final_line(void* context) {
  const progress_lines& p = *static_cast<const progress_lines*>(context);
  std::printf("%s; Each rotation means 128KB are encoded; Done %d%%\n", spinner[p.spinner], 100);
}

}  // namespace

progress_lines start_progress(uint32_t size) {
  return progress_lines{static_cast<float>(size + 1), 0};
}

int progress_percent(uint32_t i, float denominator) {
  const float x = static_cast<float>(i + 1);
  const float y = x * 100.0f;
  return static_cast<int>(y / denominator);
}

progress_sink printing_sink(progress_lines& p) {
  return progress_sink{print_progress_line, print_final_line, &p};
}

}  // namespace tolvarine
