// SPDX-License-Identifier: MIT
// A main for the fuzz targets without libFuzzer: runs every input named on
// the command line (files, or folders of files, in name order) once through
// LLVMFuzzerTestOneInput, as libFuzzer does with -runs=0. So the seeds
// replay in every build, the cross build under its emulator included.

// 64-bit inode numbers and offsets on the 32-bit target too: without them
// readdir and stat fail (EOVERFLOW) on a file system with large inode
// numbers, as under qemu-user on a 64-bit machine.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool isFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The files of a folder, in name order; hidden files left out.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        errno = 0;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                files.push_back(folder + "/" + entry->d_name);
            }
        }
        if (errno != 0) {
            fprintf(stderr, "cannot read the folder %s: %s\n", folder.c_str(), strerror(errno));
            files.clear();
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bytes.clear();
    uint8_t buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s INPUT_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (isFolder(argv[i])) {
            const std::vector<std::string> files = filesIn(argv[i]);
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    // No input is a fault of the command line, never a pass.
    if (inputs.empty()) {
        fprintf(stderr, "%s: no input to replay\n", argv[0]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (const std::string& input : inputs) {
        if (!readFile(input, bytes)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
            return 1;
        }
        printf("replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
        fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
