// In a build with the leak checker: what Qt's offscreen platform plug-in keeps
// until the process ends (its screen and cursor, never freed by Qt 5.15) is not
// ours to free, so it is not reported. Everything else still is.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
#endif
#endif
