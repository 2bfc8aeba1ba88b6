#pragma once

#include <locale.h>

namespace corvane::platform {

// Stored and transferred numbers (preferences, JSON, property lists) always have a decimal point, but the
// C library reads and writes numbers in the calling thread's locale, which Qt sets from the environment:
// under a German one, strtod reads "30.5" as 30. While an object of this class lives, the calling thread
// runs in the "C" locale, so every conversion through the C library (our own, or inside the JSON reader
// or libplist) uses the point. This is the one place that answers the locale question; std::from_chars
// and std::to_chars never look at a locale and need no scope.
class ClassicNumbers {
  public:
    ClassicNumbers();
    ~ClassicNumbers();
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

  private:
    locale_t previous_;
};

} // namespace corvane::platform
