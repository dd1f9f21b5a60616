// The command-line arguments as handed to the process, argument 0 (the program path) included.
#pragma once

#include <string>
#include <vector>

namespace mrv {

class Args {
 public:
  Args() = default;
  Args(const Args&) = default;
  Args(Args&&) noexcept = default;
  Args& operator=(const Args&) = default;
  Args& operator=(Args&&) noexcept = default;

  void swap(Args& other) noexcept { m_args.swap(other.m_args); }

  size_t Count() const { return m_args.size(); }
  bool Empty() const { return m_args.empty(); }
  const std::string& operator[](size_t i) const { return m_args[i]; }
  const std::vector<std::string>& All() const { return m_args; }
  void Append(const char* arg) { m_args.emplace_back(arg ? arg : ""); }
  void Reserve(size_t n) { m_args.reserve(n); }

 private:
  std::vector<std::string> m_args;
};

inline void swap(Args& a, Args& b) noexcept { a.swap(b); }

// Copies argv unchanged; no option is interpreted.
Args ParseCommandLine(int argc, const char* const* argv);

}  // namespace mrv
