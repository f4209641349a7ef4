// The interpreter keeps some of its allocations until the process ends, even after it is
// finalised; the leak checker is told to pass over those, and only those.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpython3.11.so\n";
}
