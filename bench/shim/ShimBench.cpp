// What the compatibility library costs the programs it is loaded into.
// - An open() of an ordinary path through the library's hook, against the C library's own
//   open() called directly, in the same process with the library active (the program lives in a
//   com.meridel.probe bundle and re-executes itself with the compatibility environment).
// - A program's start: a small program in a supported bundle started and waited for, with the
//   library (and a receipt written) against without.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "0E1D2C3B-4A59-4687-9A5B-C4D3E2F10A0B";

using OpenFunction = int (*)(const char*, int, ...);

// The C library's own open(), past any interposing library.
OpenFunction libcOpen() {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? reinterpret_cast<OpenFunction>(dlsym(libc, "open")) : nullptr;
}

const char* ordinaryPath() {
    static const std::string path = fs::canonical("/proc/self/exe").string();
    return path.c_str();
}

void BM_OpenWithoutHook(benchmark::State& state) {
    const OpenFunction open = libcOpen();
    for (auto _ : state) {
        const int fd = open(ordinaryPath(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        close(fd);
    }
}
BENCHMARK(BM_OpenWithoutHook);

void BM_OpenThroughHook(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = ::open(ordinaryPath(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        close(fd);
    }
}
BENCHMARK(BM_OpenThroughHook);

// A copy of /bin/true inside a com.meridel.probe bundle.
const fs::path& smallProgram() {
    static const fs::path program = [] {
        const fs::path bundle = fs::temp_directory_path() /
                                ("meridel-shim-bench-" + std::to_string(getpid())) / "True.app";
        fs::create_directories(bundle / "Contents/MacOS");
        FILE* plist = std::fopen((bundle / "Contents/Info.plist").c_str(), "w");
        std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleIdentifier</key><string>com.meridel.probe</string>"
                   "<key>CFBundleExecutable</key><string>True</string></dict></plist>\n",
                   plist);
        std::fclose(plist);
        fs::copy_file(fs::canonical("/bin/true"), bundle / "Contents/MacOS/True");
        return bundle / "Contents/MacOS/True";
    }();
    return program;
}

void startAndWait(benchmark::State& state, const std::vector<std::string>& variables) {
    std::vector<char*> environment;
    for (const auto& variable : variables)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    const std::string program = smallProgram().string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environment.data()) != 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

void BM_StartWithoutLibrary(benchmark::State& state) {
    startAndWait(state, {"PATH=/usr/bin:/bin", "TZ=Asia/Tokyo"});
}
BENCHMARK(BM_StartWithoutLibrary)->Unit(benchmark::kMicrosecond);

// Loaded but not asked to act: the cost of loading alone.
void BM_StartWithIdleLibrary(benchmark::State& state) {
    startAndWait(
        state, {"PATH=/usr/bin:/bin", "TZ=Asia/Tokyo", std::string("LD_PRELOAD=") + MERIDEL_SHIM});
}
BENCHMARK(BM_StartWithIdleLibrary)->Unit(benchmark::kMicrosecond);

void BM_StartWithLibrary(benchmark::State& state) {
    const fs::path receipts = smallProgram().parent_path().parent_path().parent_path();
    startAndWait(state,
                 {"PATH=/usr/bin:/bin", "TZ=Asia/Tokyo", std::string("LD_PRELOAD=") + MERIDEL_SHIM,
                  "MERIDEL_COMPATIBILITY=1", "MERIDEL_TARGET_BUNDLE_ID=com.meridel.probe",
                  std::string("MERIDEL_MANAGED=") + kToken,
                  "MERIDEL_REPORT_PATH=" + (receipts / kToken).string() + ".json"});
}
BENCHMARK(BM_StartWithLibrary)->Unit(benchmark::kMicrosecond);

// True when the library is loaded here and acting: /etc/localtime reads as the configured zone.
bool libraryActive() {
    char target[256] = {};
    return readlink("/etc/localtime", target, sizeof target - 1) > 0 &&
           std::strcmp(target, "/usr/share/zoneinfo/Asia/Tokyo") == 0;
}

} // namespace

int main(int argc, char** argv) {
    // First start: run again with the library active in this process.
    if (!std::getenv("MERIDEL_COMPATIBILITY")) {
        setenv("LD_PRELOAD", MERIDEL_SHIM, 1);
        setenv("MERIDEL_COMPATIBILITY", "1", 1);
        setenv("MERIDEL_TARGET_BUNDLE_ID", "com.meridel.probe", 1);
        setenv("TZ", "Asia/Tokyo", 1);
        execv("/proc/self/exe", argv);
        std::perror("MeridelShimBench: cannot run again with the library");
        return 1;
    }
    if (!libraryActive()) {
        std::fprintf(stderr, "MeridelShimBench: the library is not active in this process\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(smallProgram().parent_path().parent_path().parent_path().parent_path(), ignored);
    return 0;
}
