// Leak-check suppressions compiled into every test of the sanitizer build: only blocks that
// a system library keeps for the life of the process belong here.
extern "C" const char* __lsan_default_suppressions()
{
    // fontconfig links its loaded configuration through offset-encoded pointers that the leak
    // checker cannot follow; a process that never calls FcFini shows those blocks as leaked.
    return "leak:libfontconfig.so\n";
}
