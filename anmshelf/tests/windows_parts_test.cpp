// The Windows side of the catalogue and the object files, called directly in the host
// process: the script folder scan, script headers read from real files, and the metrics.
#include "anmshelf/exo.h"
#include "anmshelf/script_folder.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace anmshelf;

// Names come back with their @ and without the extension, from the folder itself and the folders
// directly in it. Each entry made below tests one rule of that.
TEST(ScriptFolderScan, OneLevelOfSubfoldersAndAnyCase) {
    std::string folder = sim::freshDir("scan") + "\\";
    // The parent comes first because CreateDirectoryA makes only the last folder of a path. A
    // folder named like a script, @folder.anm, must not be listed.
    for (const char *dir : {"sub", "sub\\deeper", "@folder.anm"})
        CreateDirectoryA((folder + dir).c_str(), nullptr);
    // Two of these lack the @, one has another extension and one lies two levels down, which
    // leaves three to be found.
    for (const char *file : {"@a.anm", "@B.ANM", "plain.anm", "@note.txt", "sub\\@c.Anm",
                             "sub\\own.anm", "sub\\deeper\\@d.anm"})
        ASSERT_TRUE(sim::writeFile(folder + file, "@x\r\n"));
    std::vector<std::string> names = scanScriptFolder(folder);
    // Sorting makes the check independent of the scan's order; bytewise, B comes before a.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"@B", "@a", "@c"}));
    EXPECT_TRUE(scanScriptFolder(folder + "missing\\").empty());
    EXPECT_TRUE(scanScriptFolder("").empty());
}

TEST(ScriptHeaderFiles, ReadThroughTheGroupFolder) {
    std::string folder = sim::freshDir("headers") + "\\";
    CreateDirectoryA((folder + "グループ").c_str(), nullptr);
    // The scripts before and after 揺れ mark the borders of its section: the track default of 前 is
    // 9, so a 9 in track[0] would show that the wrong section was read.
    ASSERT_TRUE(sim::writeFile(folder + "グループ\\@集.anm",
                               "@前\r\n--track0:a,0,1,9\r\n@揺れ\r\n--track0:強さ,0,100,20\r\n"
                               "--check0:反転,1\r\n--dialog:色/col,col=0xffffff;\r\n@後\r\n"));
    ASSERT_TRUE(sim::writeFile(folder + "単体.anm", "--param:p=1\r\n"));
    ScriptEntry multi;
    multi.name = "揺れ";
    multi.file = "@集";
    multi.group = "グループ";
    ScriptHeader h = readScriptHeader(folder, multi);
    EXPECT_EQ(h.track[0], "20\n");
    EXPECT_EQ(h.check, 1);
    EXPECT_EQ(h.param, "col=0xffffff;\n");
    ScriptEntry own;
    // Without a file the script's own name gives the file name, here 単体.anm directly in the
    // folder.
    own.name = "単体";
    EXPECT_EQ(readScriptHeader(folder, own).param, "p=1\n");
    own.group = "無い";
    EXPECT_EQ(readScriptHeader(folder, own).param, "\n") << "a missing file gives the defaults";
}

TEST(Metrics, FromTheProjectOrFromTheHostsSettings) {
    sim::Host &host = sim::Host::get();
    FILTER fp{};
    fp.exfunc = host.funcs();
    sim::Project p;
    p.width = 1280;
    p.height = 720;
    p.rate = 24000;
    p.scale = 1001;
    p.audio_rate = 48000;
    p.audio_ch = 1;
    host.newProject(p);
    // The same object goes through all three refreshes, so a value such as 1280 kept from the
    // first would fail the later checks.
    ProjectMetrics m;
    refreshProjectMetrics(m, &fp, host.edit());
    EXPECT_EQ(m.width, 1280);
    EXPECT_EQ(m.height, 720);
    EXPECT_EQ(m.rate, 24000);
    EXPECT_EQ(m.scale, 1001);
    EXPECT_EQ(m.audioRate, 48000);
    EXPECT_EQ(m.audioChannels, 1);

    // No project: the host's settings file beside its program, section of exedit.
    host.closeProject();
    std::string ini = sim::executablePath();
    ini.replace(ini.size() - 3, 3, "ini");
    // Three of the six settings are written; the other three must fall back to their defaults.
    WritePrivateProfileStringA("拡張編集", "new_w", "1920", ini.c_str());
    WritePrivateProfileStringA("拡張編集", "new_fps", "60", ini.c_str());
    WritePrivateProfileStringA("拡張編集", "new_hz", "96000", ini.c_str());
    refreshProjectMetrics(m, &fp, host.edit());
    DeleteFileA(ini.c_str());
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 360) << "default";
    EXPECT_EQ(m.rate, 60);
    EXPECT_EQ(m.scale, 1);
    EXPECT_EQ(m.audioRate, 96000);
    EXPECT_EQ(m.audioChannels, 2);
    // Without the file every value is the default.
    refreshProjectMetrics(m, &fp, host.edit());
    const std::vector<int32_t> defaults{640, 360, 30, 1, 44100, 2};
    EXPECT_EQ(
        (std::vector<int32_t>{m.width, m.height, m.rate, m.scale, m.audioRate, m.audioChannels}),
        defaults);
}
