// What the end-to-end suites need to start a program as a user would: the
// emulator a cross build runs it under, and whether the suite itself was
// built with the sanitizers, whose runtime changes what some checks can see.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace tolvarine::test {

// A cross build's programs run under an emulator (qemu-user), named at build
// time with its arguments, separated by spaces.
#if defined(TOLVARINE_EMULATOR)
constexpr const char* emulator = TOLVARINE_EMULATOR;
#else
constexpr const char* emulator = "";
#endif

inline bool under_emulation() { return emulator[0] != '\0'; }

inline bool built_with_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// The command line that runs program with args: the emulator's words first.
inline std::vector<std::string> command_line(const std::string& program,
                                             const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const char* w = emulator; *w != '\0';) {
    const char* end = std::strchr(w, ' ');
    if (end == nullptr) end = w + std::strlen(w);
    if (end > w) words.emplace_back(w, end);
    w = *end == ' ' ? end + 1 : end;
  }
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

}  // namespace tolvarine::test
