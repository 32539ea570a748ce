/* The syscall() interposer of ThreadActivity. It is C, compiled with unwind tables, because the C
 * library declares syscall as never throwing while a thread cancelled inside a futex wait made
 * through it must be able to unwind; a C++ definition would have to match that declaration and
 * stop the process instead. The six argument registers are passed on whatever the call's own count
 * (the x86-64 and AArch64 calling conventions make reading unused variadic words harmless). */

#include <stdarg.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* Sanitizer builds count nothing: no interposer. */
#else
long velkThreadActivitySyscall(long number, const long* words);

long syscall(long number, ...) {
  va_list arguments;
  long words[6];
  int index;
  va_start(arguments, number);
  for (index = 0; index < 6; ++index)
    words[index] = va_arg(arguments, long);
  va_end(arguments);
  return velkThreadActivitySyscall(number, words);
}
#endif
