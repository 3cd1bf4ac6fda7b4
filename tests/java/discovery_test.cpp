#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "java/discovery.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using test::javaLayout;
using test::makeFakeRuntime;
using test::readFile;
using test::scopedCwd;
using test::scopedEnv;
using test::tempDir;
using test::writeFakeJava;
using test::writeFile;

TEST(parseJavaMajorVersion, Table) {
    const std::string longJunk(200000, 'x');
    struct {
        std::string output;
        int major;
    } cases[] = {
        {test::versionBanner("11.0.21"), 11},
        {"java version \"1.8.0_392\"\nJava(TM) SE Runtime Environment", 8},
        {"openjdk version \"17.0.9\" 2023-10-17", 17},
        {"openjdk version \"16\" 2021-03-16", 16},
        {"openjdk version \"21.0.1\"", 21},
        {"java version \"1.7.0\"", 7},
        {"java version \"1.10\"", 1},  // only the one character after "1." is read
        {"version \"1.\"", 0},
        {"version \"1.x\"", 0},
        {"openjdk version \"17-ea\" 2021-03-16", 0},
        {"version \".5\"", 0},
        {"version \"+12\"", 12},
        // One optional sign, then digits only.
        {"version \"-11\"", -11},
        {"version \"-11.0.2\"", -11},
        {"version \"--11\"", 0},
        {"version \"--11.0.2\"", 0},
        {"version \"+-11\"", 0},
        {"version \"-+11\"", 0},
        {"version \"++11\"", 0},
        {"version \"+\"", 0},
        {"version \"-.5\"", 0},
        {"version \" 11\"", 0},
        {"version \"11 \"", 0},
        {"version \"1 1.0\"", 0},
        // Only the first line with a quoted string counts, even when it holds no version.
        {"NOTE: option \"-Dfoo=bar\" ignored\nopenjdk version \"11.0.21\"", 0},
        {"Picked up JAVA_TOOL_OPTIONS: -Xmx1g\nopenjdk version \"11.0.21\"", 11},
        {"no quotes here\nat all\n", 0},
        {"", 0},
        {"an \"unclosed quote\nopenjdk version \"11.0.2\"", 11},
        {"openjdk version \"11.0.21\"\r\nmore", 11},
        {longJunk + "\n" + "openjdk version \"11.0.21\"", 11},
        {std::string("junk\0 openjdk version \"14.0.2\"", 31), 14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseJavaMajorVersion(c.output), c.major) << c.output.substr(0, 80);
    }
}

TEST(isCompatibleClientJava, RangeIsElevenToSixteen) {
    struct {
        int major;
        bool compatible;
    } cases[] = {{0, false}, {8, false}, {10, false}, {11, true}, {14, true}, {16, true}, {17, false}, {-11, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isCompatibleClientJava(c.major), c.compatible) << c.major;
}

// Each probe test runs in its own directory: probes append to the event log in the working directory.
struct javaProbe : ::testing::Test {
    tempDir dir;
    scopedCwd cwd{dir.path};
};

TEST_F(javaProbe, ScriptedRuntimes) {
    struct {
        std::string name;
        std::string script;
        int major;
    } cases[] = {
        {"java 11", "printf 'openjdk version \"11.0.21\" 2023-10-17\\n' >&2", 11},
        {"version then exit 1", "printf 'openjdk version \"11.0.21\"\\n' >&2; exit 1", 11},
        {"nothing, exit 1", "exit 1", 0},
        {"nothing, exit 0", "exit 0", 0},
        {"garbage", "printf '\\001\\377\\376 garbage without quotes\\n'", 0},
        {"crash before printing", "kill -SEGV $$", 0},
        {"crash after printing", "printf 'openjdk version \"13.0.1\"\\n' >&2; kill -SEGV $$", 13},
        // stdout and stderr share one pipe, so the first line written comes first.
        {"stdout first", "printf 'java version \"17.0.2\"\\n'; printf 'openjdk version \"11.0.21\"\\n' >&2", 17},
        {"stderr first", "printf 'openjdk version \"11.0.21\"\\n' >&2; printf 'java version \"17.0.2\"\\n'", 11},
        {"reads stdin", "if read line; then echo '\"12\"'; else echo '\"13\"'; fi", 13},
    };
    for (const auto& c : cases) {
        const std::string java = dir / ("rt/" + c.name + "/bin/java");
        writeFile(java, "#!/bin/sh\n" + c.script + "\n", 0755);
        EXPECT_EQ(getJavaMajorVersion(java), c.major) << c.name;
    }
}

// A probe that never ends must not hold the search for ever, and one that ends must not be held
// up by a child it leaves behind with the output pipe. Each case reports through files beside its
// java: "pid" (the probed process, which stays the same through exec), "child.pid" and "child.done"
// (a child left behind, which writes "done" only when it ends).
TEST_F(javaProbe, EndsWithTheProcessNotWithItsPipe) {
    const scopedTestOverride limit(javaProbeTimeLimitOverride, std::chrono::milliseconds(500));
    struct {
        std::string name;
        std::string script;
        int major;
        bool timedOut;
    } cases[] = {
        {"child keeps the pipe",
         "printf 'openjdk version \"11.0.21\"\\n' >&2\n"
         "(/bin/sleep 3; : > \"$dir/child.done\") & echo $! > \"$dir/child.pid\"\nexit 0",
         11, false},
        {"prints late, then exits", "/bin/sleep 0.2; printf 'openjdk version \"14.0.2\"\\n' >&2", 14, false},
        {"never exits", "printf 'openjdk version \"11.0.21\"\\n' >&2; exec /bin/sleep 30", 0, true},
        {"never exits, silent", "exec /bin/sleep 30", 0, true},
    };
    for (const auto& c : cases) {
        const std::string home = dir / ("rt/" + c.name);
        const std::string java = home + "/bin/java";
        writeFile(java, "#!/bin/sh\ndir='" + home + "'\necho $$ > \"$dir/pid\"\n" + c.script + "\n", 0755);

        const javaVersionProbe probe = probeJavaVersion(java);

        EXPECT_EQ(probe.major, c.major) << c.name;
        EXPECT_EQ(probe.timedOut, c.timedOut) << c.name;
        EXPECT_EQ(getJavaMajorVersion(java), c.major) << c.name;
        // The probed process is gone (killed and reaped when it overstayed), whatever it left behind.
        const pid_t probed = std::stoi(readFile(home + "/pid"));
        EXPECT_NE(::kill(probed, 0), 0) << c.name;
        if (fs::exists(home + "/child.pid")) {
            EXPECT_FALSE(fs::exists(home + "/child.done")) << c.name << ": the probe waited for the child";
            ::kill(std::stoi(readFile(home + "/child.pid")), SIGKILL);
        }
    }
}

TEST(javaProbeTimeLimit, SixtySecondsUnlessATestSetsAnother) {
    EXPECT_EQ(javaProbeTimeLimit(), std::chrono::seconds(60));
    {
        const scopedTestOverride limit(javaProbeTimeLimitOverride, std::chrono::milliseconds(5));
        EXPECT_EQ(javaProbeTimeLimit(), std::chrono::milliseconds(5));
    }
    EXPECT_EQ(javaProbeTimeLimit(), std::chrono::seconds(60));
}

TEST_F(javaProbe, ProgramThatCannotStartGivesZero) {
    const std::string notExecutable = dir / "plain/bin/java";
    writeFile(notExecutable, "#!/bin/sh\nprintf '\"11.0.1\"'\n", 0644);
    EXPECT_EQ(getJavaMajorVersion(notExecutable), 0);
    EXPECT_EQ(getJavaMajorVersion(dir / "missing/bin/java"), 0);
    fs::create_directories(dir / "dir/bin/java");
    EXPECT_EQ(getJavaMajorVersion(dir / "dir/bin/java"), 0);
}

TEST_F(javaProbe, RecordsTheProbeInTheEventLog) {
    const std::string java = makeFakeRuntime(dir / "rt", "11.0.21");
    ASSERT_EQ(getJavaMajorVersion(java), 11);
    const std::string log = readFile(dir / "debug-b34efe.log");
    EXPECT_NE(log.find("{\"data\":{\"javaExe\":\"" + java +
                       "\"},\"hypothesisId\":\"H3\",\"location\":\"java:getJavaMajorVersion\","
                       "\"message\":\"spawning hidden java -version\""),
              std::string::npos)
        << log;
}

TEST(javaExecutableForHome, Layouts) {
    tempDir dir;
    EXPECT_EQ(javaExecutableForHome(""), "");
    EXPECT_EQ(javaExecutableForHome(dir / "absent"), "");

    struct {
        javaLayout layout;
        std::string rel;
    } layouts[] = {{javaLayout::bin, "bin/java"},
                   {javaLayout::jreBin, "jre/bin/java"},
                   {javaLayout::contentsHome, "Contents/Home/bin/java"}};
    for (const auto& l : layouts) {
        const std::string home = dir / ("home-" + l.rel.substr(0, 3));
        makeFakeRuntime(home, "11.0.21", l.layout);
        EXPECT_EQ(javaExecutableForHome(home), home + "/" + l.rel);
    }

    // bin/java is a directory: the next layout's file wins.
    const std::string shadowed = dir / "shadowed";
    fs::create_directories(shadowed + "/bin/java");
    makeFakeRuntime(shadowed, "11.0.21", javaLayout::jreBin);
    EXPECT_EQ(javaExecutableForHome(shadowed), shadowed + "/jre/bin/java");

    // The first layout wins when several exist.
    const std::string both = dir / "both";
    makeFakeRuntime(both, "11.0.21", javaLayout::contentsHome);
    makeFakeRuntime(both, "11.0.21", javaLayout::bin);
    EXPECT_EQ(javaExecutableForHome(both), both + "/bin/java");

    // Links are followed; a dangling one is no java. Execute permission is not looked at.
    const std::string linked = dir / "linked";
    fs::create_directories(linked + "/bin");
    fs::create_symlink(dir / "home-bin/bin/java", linked + "/bin/java");
    EXPECT_EQ(javaExecutableForHome(linked), linked + "/bin/java");
    const std::string dangling = dir / "dangling";
    fs::create_directories(dangling + "/bin");
    fs::create_symlink(dir / "nowhere", dangling + "/bin/java");
    EXPECT_EQ(javaExecutableForHome(dangling), "");
    const std::string plain = dir / "plain";
    writeFile(plain + "/bin/java", "not a program", 0644);
    EXPECT_EQ(javaExecutableForHome(plain), plain + "/bin/java");
}

TEST(installDirs, FromExecutablePath) {
    using dirs = std::vector<std::string>;
    EXPECT_EQ(installDirsForExecutable("/opt/game/bin/quillmar-launcher"), (dirs{"/opt/game/bin", "/opt/game"}));
    EXPECT_EQ(installDirsForExecutable("/opt/quillmar-launcher"), (dirs{"/opt", "/"}));
    EXPECT_EQ(installDirsForExecutable("/quillmar-launcher"), (dirs{"/"}));
}

TEST(installDirs, RuntimePlacesInSearchOrder) {
    using dirs = std::vector<std::string>;
    EXPECT_EQ(installDirRuntimePlaces({"/opt/game/bin", "/opt/game"}),
              (dirs{"/opt/game/bin/jre", "/opt/game/bin/runtime", "/opt/game/runtime", "/opt/game/jre",
                    "/opt/game/runtime", "/opt/runtime"}));
    EXPECT_EQ(installDirRuntimePlaces({"/"}), (dirs{"/jre", "/runtime"}));
    EXPECT_EQ(installDirRuntimePlaces({"."}), (dirs{"jre", "runtime"}));
}

TEST(describeJavaSearchPaths, ListsInstallDirsManagedJavaHomeAndRange) {
    scopedEnv home("HOME", "/home/player");
    {
        scopedEnv javaHome("JAVA_HOME", std::nullopt);
        EXPECT_EQ(describeJavaSearchPaths({"/opt/game/bin", "/opt/game"}),
                  "- Install dir: /opt/game/bin\n"
                  "- /opt/game/bin/jre\n"
                  "- /opt/game/bin/runtime\n"
                  "- Install dir: /opt/game\n"
                  "- /opt/game/jre\n"
                  "- /opt/game/runtime\n"
                  "- Managed: /home/player/.quillmar/Launcher/jre\n"
                  "- JAVA_HOME: \n"
                  "- Required Java: 11-16 (client still needs java.applet)\n");
    }
    {
        scopedEnv javaHome("JAVA_HOME", "");
        EXPECT_EQ(describeJavaSearchPaths({}),
                  "- Managed: /home/player/.quillmar/Launcher/jre\n"
                  "- JAVA_HOME: \n"
                  "- Required Java: 11-16 (client still needs java.applet)\n");
    }
    {
        scopedEnv javaHome("JAVA_HOME", "/usr/lib/jvm/temurin-11");
        const std::string text = describeJavaSearchPaths({"/"});
        EXPECT_EQ(text.substr(0, text.find("- Managed")), "- Install dir: /\n- /jre\n- /runtime\n");
        EXPECT_NE(text.find("\n- JAVA_HOME: /usr/lib/jvm/temurin-11\n"), std::string::npos) << text;
    }
}

// A home directory for the managed runtime, JAVA_HOME and PATH under the test's control, with
// nothing in any of them yet.
struct searchPlaces {
    tempDir dir;
    scopedCwd cwd{dir.path};
    scopedEnv home{"HOME", dir / "home"};
    scopedEnv javaHome{"JAVA_HOME", std::nullopt};
    scopedEnv path{"PATH", dir / "empty-path"};

    std::string managedJre() const { return dir / "home/.quillmar/Launcher/jre"; }
    // Created by a java from plantJava when anything runs it, a version probe included.
    std::string plantedJavaRan() const { return dir / "planted-java-ran"; }
    // A runtime in `home` whose java answers as Java 11 and notes that it was run. Returns the java.
    std::string plantJava(const std::string& home) const {
        const std::string java = home + "/bin/java";
        writeFile(java,
                  "#!/bin/sh\n: > '" + plantedJavaRan() + "'\n" +
                      "printf '%s\\n' 'openjdk version \"11.0.21\" 2023-10-17' >&2\n",
                  0755);
        return java;
    }
    // Both are restored with the rest of the environment at the end of the scope.
    static void setJavaHome(const std::string& value) { ::setenv("JAVA_HOME", value.c_str(), 1); }
    static void setPath(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }
};

struct clientSearch : ::testing::Test, searchPlaces {};

// The order of the search after the install directories: the managed runtime, then JAVA_HOME,
// then the first java on PATH; the first compatible one wins, whatever a later one's version.
TEST(clientSearchOrder, Table) {
    struct searchCase {
        const char* name;
        // Lays out the runtimes and returns the java the search must find ("" for none).
        std::function<std::string(searchPlaces&)> arrange;
        bool needsAnotherUser = false;  // gives files away, which only root can
    };
    const searchCase cases[] = {
        {"nothing anywhere finds nothing", [](searchPlaces&) { return std::string(); }},
        {"managed 11 beats JAVA_HOME 17",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir / "jdk17", "17.0.9");
             p.setJavaHome(p.dir / "jdk17");
             return makeFakeRuntime(p.managedJre(), "11.0.21");
         }},
        {"PATH 11 beats managed 17",
         [](searchPlaces& p) {
             makeFakeRuntime(p.managedJre(), "17.0.9");
             p.setPath(p.dir / "nothing-here" + ":" + p.dir / "jdk11/bin");
             return makeFakeRuntime(p.dir / "jdk11", "11.0.21");
         }},
        {"JAVA_HOME 14 is used with its jre/bin layout",
         [](searchPlaces& p) {
             p.setJavaHome(p.dir / "jdk14");
             return makeFakeRuntime(p.dir / "jdk14", "14.0.2", javaLayout::jreBin);
         }},
        {"an empty JAVA_HOME is skipped, not bin/java below the working directory",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir.path, "11.0.21");
             p.setJavaHome("");
             return std::string();
         }},
        {"only the first java on PATH is probed",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir / "jdk17", "17.0.9");
             makeFakeRuntime(p.dir / "jdk11", "11.0.21");
             p.setPath(p.dir / "jdk17/bin:" + p.dir / "jdk11/bin");
             return std::string();
         }},
        {"a java on PATH that is not executable, or a directory, is passed over",
         [](searchPlaces& p) {
             writeFile(p.dir / "plain/java", "#!/bin/sh\nprintf '\"11.0.1\"'\n", 0644);
             fs::create_directories(p.dir / "dirjava/java");
             p.setPath(p.dir / "plain:" + p.dir / "dirjava:" + p.dir / "jdk11/bin");
             return makeFakeRuntime(p.dir / "jdk11", "11.0.21");
         }},
        // Both compatible: the earlier place wins, even over a higher version.
        {"managed 11 and JAVA_HOME 16: managed",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir / "jdk16", "16.0.2");
             p.setJavaHome(p.dir / "jdk16");
             return makeFakeRuntime(p.managedJre(), "11.0.21");
         }},
        {"managed 16 and JAVA_HOME 11: managed",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir / "jdk11", "11.0.21");
             p.setJavaHome(p.dir / "jdk11");
             return makeFakeRuntime(p.managedJre(), "16.0.2");
         }},
        {"managed 11 and PATH 16: managed",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir / "jdk16", "16.0.2");
             p.setPath(p.dir / "jdk16/bin");
             return makeFakeRuntime(p.managedJre(), "11.0.21");
         }},
        {"JAVA_HOME 11 and PATH 16: JAVA_HOME",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir / "jdk16", "16.0.2");
             p.setPath(p.dir / "jdk16/bin");
             p.setJavaHome(p.dir / "jdk11");
             return makeFakeRuntime(p.dir / "jdk11", "11.0.21");
         }},
        {"managed, JAVA_HOME and PATH all compatible: managed",
         [](searchPlaces& p) {
             makeFakeRuntime(p.dir / "jdk13", "13.0.2");
             makeFakeRuntime(p.dir / "jdk15", "15.0.2");
             p.setJavaHome(p.dir / "jdk13");
             p.setPath(p.dir / "jdk15/bin");
             return makeFakeRuntime(p.managedJre(), "12.0.2");
         }},
        // A java another user could have put in place is passed over without being run.
        {"JAVA_HOME of another user is passed over for PATH",
         [](searchPlaces& p) {
             p.plantJava(p.dir / "theirs");
             test::ownTree(p.dir / "theirs", test::anotherUser);
             p.setJavaHome(p.dir / "theirs");
             p.setPath(p.dir / "jdk16/bin");
             return makeFakeRuntime(p.dir / "jdk16", "16.0.2");
         },
         true},
        {"JAVA_HOME below a directory everyone may write is passed over",
         [](searchPlaces& p) {
             p.plantJava(p.dir / "open/jdk11");
             ::chmod((p.dir / "open").c_str(), 0777);
             p.setJavaHome(p.dir / "open/jdk11");
             return std::string();
         }},
        {"a java on PATH in a directory everyone may write is passed over",
         [](searchPlaces& p) {
             p.plantJava(p.dir / "open");
             ::chmod((p.dir / "open/bin").c_str(), 0777);
             p.setPath(p.dir / "open/bin");
             return std::string();
         }},
        {"JAVA_HOME below a shared directory with the sticky bit is used",
         [](searchPlaces& p) {
             fs::create_directories(p.dir / "tmp");
             ::chmod((p.dir / "tmp").c_str(), 01777);
             p.setJavaHome(p.dir / "tmp/jdk11");
             return makeFakeRuntime(p.dir / "tmp/jdk11", "11.0.21");
         }},
        // The launcher's own runtime is used wherever its home lies, or it would be fetched again
        // at every start.
        {"the managed runtime in a home of another user that everyone may write is used",
         [](searchPlaces& p) {
             const std::string java = makeFakeRuntime(p.managedJre(), "11.0.21");
             test::ownTree(p.dir / "home", test::anotherUser);
             ::chmod((p.dir / "home").c_str(), 0777);
             return java;
         },
         true},
    };
    for (const searchCase& c : cases) {
        if (c.needsAnotherUser && ::geteuid() != 0) continue;  // only root can hand a file to another user
        SCOPED_TRACE(c.name);
        searchPlaces places;
        const std::string expected = c.arrange(places);
        EXPECT_EQ(resolveClientJavaExecutable(), expected);
        EXPECT_FALSE(fs::exists(places.plantedJavaRan())) << "a java another user could have placed was run";
    }
}

TEST_F(clientSearch, JavaInRelativePathDirectoryIsRefused) {
    makeFakeRuntime(dir.path, "11.0.21");    // ./bin/java, relative to the working directory
    writeFakeJava(dir / "java", "11.0.21");  // ./java
    const std::string absolute = makeFakeRuntime(dir / "jdk11", "11.0.21");
    struct {
        std::string path;
        std::string found;
    } cases[] = {
        {"bin:" + dir / "jdk11/bin", ""},
        {":" + dir / "jdk11/bin", ""},  // an empty entry is the working directory
        {dir / "jdk11/bin:bin", absolute},
        {"nothing:" + dir / "jdk11/bin", absolute},  // a relative entry without java is just skipped
    };
    for (const auto& c : cases) {
        scopedEnv path("PATH", c.path);
        EXPECT_EQ(resolveClientJavaExecutable(), c.found) << c.path;
    }
}

// Runs a copy of the probe program from `exe` and returns its output.
std::string runProbeCopy(const std::string& exe, const std::vector<std::string>& args = {}) {
    fs::create_directories(fs::path(exe).parent_path());
    fs::copy_file(INSTALL_DIR_PROBE, exe, fs::copy_options::overwrite_existing);
    ::chmod(exe.c_str(), 0755);
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = test::runProgram(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
}

TEST_F(clientSearch, InstallDirRuntimesComeFirstInPlaceOrder) {
    const std::string app = dir / "app";
    makeFakeRuntime(app + "/bin/jre", "17.0.9");         // D/jre: probed, out of range
    makeFakeRuntime(app + "/bin/runtime", "1.8.0_392");  // D/runtime: out of range
    const std::string parentJre = makeFakeRuntime(app + "/jre", "11.0.21", javaLayout::contentsHome);  // P/jre
    makeFakeRuntime(managedJre(), "11.0.21");
    const std::string out = runProbeCopy(app + "/bin/launcher");
    EXPECT_NE(out.find("dir " + app + "/bin\ndir " + app + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bundled " + parentJre + "\nclient " + parentJre + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("- Install dir: " + app + "/bin\n- " + app + "/bin/jre\n- " + app +
                       "/bin/runtime\n- Install dir: " + app + "\n"),
              std::string::npos)
        << out;
}

TEST_F(clientSearch, ParentRuntimeAndGrandparentRuntimeAreSearched) {
    const std::string app = dir / "app";
    const std::string grandparent = makeFakeRuntime(dir / "runtime", "16");  // G/runtime, the last place
    std::string out = runProbeCopy(app + "/bin/launcher");
    EXPECT_NE(out.find("bundled " + grandparent + "\n"), std::string::npos) << out;

    const std::string parentRuntime = makeFakeRuntime(app + "/runtime", "12.0.2");  // P/runtime, third place
    out = runProbeCopy(app + "/bin/launcher");
    EXPECT_NE(out.find("bundled " + parentRuntime + "\n"), std::string::npos) << out;
}

TEST_F(clientSearch, InstallDirsFollowTheExecutablesLinks) {
    const std::string real = dir / "real/bin/launcher";
    const std::string java = makeFakeRuntime(dir / "real/bin/jre", "11.0.21");
    runProbeCopy(real);  // put the program in place
    fs::create_directories(dir / "shortcut");
    fs::create_symlink(real, dir / "shortcut/launcher");
    const auto run = test::runProgram({dir / "shortcut/launcher"});
    EXPECT_NE(run.output.find("dir " + dir / "real/bin" + "\ndir " + dir / "real" + "\nbundled " + java + "\n"),
              std::string::npos)
        << run.output;
}

// A launcher folder inside a shared directory (everyone may write it, the sticky bit is set):
// a runtime another user planted beside the folder is never run, so neither the update nor LAUNCH
// can choose it. The same runtime, once it is the player's, is the launcher's bundled one.
TEST_F(clientSearch, RuntimeAnotherUserPlantedBesideTheLauncherIsNeverRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
    const std::string shared = dir / "shared";
    fs::create_directories(shared + "/quillmar");
    ::chmod(shared.c_str(), 01777);
    const std::string planted = plantJava(shared + "/runtime");
    test::ownTree(shared + "/runtime", test::anotherUser);
    const std::string managed = makeFakeRuntime(managedJre(), "11.0.21");

    std::string out = runProbeCopy(shared + "/quillmar/launcher");
    EXPECT_NE(out.find("bundled \nclient " + managed + "\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(plantedJavaRan())) << "the planted java was run";

    test::ownTree(shared + "/runtime", ::geteuid());
    out = runProbeCopy(shared + "/quillmar/launcher");
    EXPECT_NE(out.find("bundled " + planted + "\nclient " + planted + "\n"), std::string::npos) << out;
}

TEST_F(clientSearch, DeletedExecutableSearchesTheWorkingDirectory) {
    // The program's links cannot be resolved once its file is gone: "." is the one install dir.
    const std::string java = makeFakeRuntime(dir / "jre", "11.0.21");
    const std::string out = runProbeCopy(dir / "gone/launcher", {"delete-self"});
    EXPECT_NE(out.find("dir .\nbundled jre/bin/java\n"), std::string::npos) << out;
    EXPECT_NE(out.find("- Install dir: .\n- jre\n- runtime\n- Managed: "), std::string::npos) << out;
}

}  // namespace
}  // namespace quillmar
