// Files for one test: a new folder under the temporary folder, removed with everything in it when
// the test ends.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchFolder {
public:
    // The folder name joins the temporary path, the suite name, the process id and the tick count,
    // so test programs that run at the same time get different folders.
    ScratchFolder() {
        char temp[MAX_PATH + 1];
        // GetTempPathA returns the length without the terminator, and the path ends in a
        // backslash, so "qbtest-" is appended with no separator of its own.
        const DWORD length = ::GetTempPathA(sizeof temp, temp);
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::string(temp, length) + "qbtest-" + test->test_suite_name() + "-" +
                std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64());
        // Suite names of parameterized gtest suites contain '/', which Windows would read as a
        // path separator.
        for (char& c : path_)
            if (c == '/') c = '_';
        ::CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { Remove(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's path, without a trailing backslash.
    const std::string& Path() const { return path_; }
    // The name is appended after a backslash as it is, with no check, so a name may also reach
    // into a subfolder.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

    static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that does not open gives an empty vector, because the iterator over the failed
        // stream starts at its end.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in a folder, "." and ".." left out.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA entry;
        HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
        // A folder that cannot be listed is treated as empty.
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string name = entry.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (::FindNextFileA(find, &entry));
        ::FindClose(find);
        return names;
    }

    // Removes what a folder holds, keeping the folder.
    static void Empty(const std::string& folder) {
        for (const std::string& name : Names(folder)) {
            const std::string path = folder + "\\" + name;
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // The attributes are reset first so that a read-only file or folder can be removed.
            if (::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                Remove(path);
            else
                ::DeleteFileA(path.c_str());
        }
    }

private:
    // Remove and Empty call each other, so a whole tree is removed depth first, and each folder is
    // emptied before RemoveDirectoryA is called on it.
    static void Remove(const std::string& folder) {
        Empty(folder);
        ::RemoveDirectoryA(folder.c_str());
    }

    std::string path_;
};
