// A private folder of the elevated program (an update's, a WarpCache installer run's): made with a
// fresh random name and a descriptor of its own, and held from its making until its work ends, so
// that nobody can rename it or put another folder in its place. Emptying it, or sweeping the ones
// earlier runs left, reaches nothing by path: every folder is held before it is listed, and each
// entry is opened by its name in the folder held, as itself (a link is never followed), and removed
// through that handle only when it is still the entry listed; a held folder that shows itself made
// a link or mount point is left at once. Names are taken as the file system lists them, never
// converted; paths are UTF-8 (system/PathText.h).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// How one kind of private folder is named and protected.
struct HeldFolderKind {
    const char* prefix;  // every name starts with it
    bool processId;      // "<prefix><process id>-<16 hex digits>" when set, else "<prefix><16 hex digits>"
    const char* access;  // the descriptor it is made with (SDDL): nothing a standard user may change
};

// True when `name`, as listed, is exactly of the kind's pattern: ASCII characters only, the hex
// digits in either case (a full-width or other look-alike never matches).
bool IsHeldFolderName(const HeldFolderKind& kind, std::wstring_view name);

// Why HeldFolder::Create made no folder.
enum class HeldFolderFailure {
    None,
    LinkInPath,  // the parent isn't the plain folder its path names: a junction or link in its path
    NotMade,     // the parent can't be opened, or no folder could be made in it
    FinalPathUnknown,  // where the parent really lies can't be read, so it can't be checked
};

class HeldFolder {
public:
    // Makes a new folder of the kind's pattern inside `parent` (an absolute path in any of its
    // forms: short names, "\\?\", a share's "\\") and holds it, and its parent, until it is let go
    // of; null when none could be made, or when `parent` isn't the plain folder its path names (a
    // junction or link in any part of it) or where it lies can't be read. `failure`, when given,
    // tells which.
    static std::unique_ptr<HeldFolder> Create(const std::string& parent, const HeldFolderKind& kind,
                                              HeldFolderFailure* failure = nullptr);
    // Lets go of the folder; it stays, for a later sweep.
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Empties the folder, lets go of it and removes it. Whatever something else still holds stays.
    void Remove();

private:
    HeldFolder(std::string path, HANDLE held, HANDLE parent) : path_(std::move(path)), held_(held), parent_(parent) {}
    std::string path_;
    HANDLE held_;
    HANDLE parent_;  // the folder it was made in, held: it is removed by its name there
};

// Removes, with everything in them, the folders of the kind's exact pattern in `parent` that nothing
// holds (a run in progress holds its own) and that this program run didn't make; a link in their
// place, or anywhere inside them, is removed itself, never entered. A read-only file with another
// name elsewhere (a hard link) stays as it is, and so does its folder. Runs on the caller's thread.
void SweepHeldFolders(const std::string& parent, const HeldFolderKind& kind);

// The sweep of `parent` for the kind on a worker thread of its own, once per program run: only the
// first call for a folder and kind starts one; it returns at once.
void StartHeldFolderSweep(const std::string& parent, const HeldFolderKind& kind);

// At the program's end: the sweeps still running stop after the entry in hand; waits for them at
// most `milliseconds`. True when none runs any more.
bool EndHeldFolderSweeps(DWORD milliseconds);

// Tests only: waits at most `milliseconds` for the sweeps started to end by themselves; true when
// none runs any more.
bool WaitForHeldFolderSweeps(DWORD milliseconds);
// Tests only: what a new program run knows: no sweep started, no folder made. Call it when no
// sweep runs.
void ForgetHeldFolderRun();

// Tests only: what a handle shows of itself (its attributes, its final path), changed by the hook
// before it is judged; `path` ("\\?\...") is where it is expected to lie: a parent's path as given,
// a folder held, an entry opened by its name in one. A test under wine, which follows a link even
// when the link itself is asked for, shows through it what Windows would (the reparse attribute,
// the link's own path, a held folder made a mount point). An empty function takes it away.
struct HeldFolderHandleView {
    DWORD attributes;
    std::wstring finalPath;
};
void SetHeldFolderHandleHook(std::function<void(const std::wstring& path, HeldFolderHandleView& view)> hook);

// Tests only: called with a folder's path once it has been listed, before its entries are removed.
// An empty function takes the hook away.
void SetHeldFolderListedHook(std::function<void(const std::wstring& folder)> hook);
