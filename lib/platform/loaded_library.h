#pragma once

namespace hv {

// A system library opened at its first use instead of with the program, and the entry points
// taken from it (the transfers' libcurl, the hash's libcrypto).
class LoadedLibrary final
{
public:
    // Opens `soname` (its symbols kept to the caller); nothing, with a warning, when it cannot be.
    [[nodiscard]] static LoadedLibrary open(const char *soname);

    [[nodiscard]] bool opened() const { return _handle != nullptr; }
    // Sets `slot` to the entry point `name`; false, with a warning, when the library lacks it.
    template<typename Function>
    bool resolve(const char *name, Function &slot) const
    {
        // The POSIX way from an object pointer to a function pointer.
        slot = reinterpret_cast<Function>(_symbol(name));
        return slot != nullptr;
    }
    // Gives the library back: for one that lacked an entry point or could not be set up.
    void close();

private:
    LoadedLibrary(const char *soname, void *handle)
        : _soname(soname)
        , _handle(handle)
    {}
    [[nodiscard]] void *_symbol(const char *name) const;

    const char *_soname;
    void *_handle;
};

} // namespace hv
