// The layers of MORVIN's code, read from the includes themselves: every #include "folder/..." in
// the source tree runs down the layers (or stays in its own), the framework-free layers include
// nothing of the framework, and no file includes itself through others. Each layer is a library
// of its own that links only the ones below it; this test keeps the includes to the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;

    const fs::path sourceTree { MORVIN_SOURCE_DIR };

    /** A layer, bottom up; a file belongs to the layer of the longest matching path prefix. */
    struct Layer
    {
        int rank;
        const char* name;
        std::vector<std::string> prefixes;
        bool frameworkFree = false;
    };

    const std::vector<Layer>& layers()
    {
        static const std::vector<Layer> all {
            { 0, "DSP blocks", { "engine/dsp/" }, true },
            { 1, "echo engine", { "engine/EchoEngine.", "engine/EngineSettings.", "engine/ParameterIds." }, true },
            { 2, "resources", { "resources/" } },
            { 3, "services", { "services/" } },
            { 4, "state", { "state/" } },
            { 5, "processor", { "engine/" } },
            { 6, "look kit", { "ui/kit/" } },
            { 7, "views", { "views/" } },
            { 8, "editor", { "ui/" } },
            { 9, "plug-in modules", { "plugin/" } },
            { 10, "tools", { "tools/" } },
        };
        return all;
    }

    /** The layer of a path relative to the source root, or nullptr outside every layer. */
    const Layer* layerOf (const std::string& path)
    {
        const Layer* found = nullptr;
        size_t longest = 0;

        for (const auto& layer : layers())
            for (const auto& prefix : layer.prefixes)
                if (path.rfind (prefix, 0) == 0 && prefix.size() > longest)
                    found = &layer, longest = prefix.size();

        return found;
    }

    struct Include
    {
        std::string from;
        int line;
        std::string target;
        bool quoted;
    };

    bool isSourceFile (const fs::path& p)
    {
        const auto name = p.filename().string();
        const auto ext = p.extension().string();
        return ext == ".h" || ext == ".cpp" || (name.size() > 5 && name.ends_with (".h.in"));
    }

    /** Every include of every source file under the layers' folders, in a stable order. */
    std::vector<Include> readIncludes (const fs::path& sourceRoot)
    {
        static const std::regex includeLine (R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
        std::vector<Include> found;

        for (const char* top : { "engine", "services", "state", "ui", "views", "resources", "plugin", "tools" })
        {
            if (! fs::is_directory (sourceRoot / top))
                continue;

            std::vector<fs::path> files;

            for (const auto& entry : fs::recursive_directory_iterator (sourceRoot / top))
                if (entry.is_regular_file() && isSourceFile (entry.path()))
                    files.push_back (entry.path());

            std::sort (files.begin(), files.end());

            for (const auto& file : files)
            {
                std::ifstream in (file);
                std::string text;
                int lineNumber = 0;

                while (std::getline (in, text))
                {
                    ++lineNumber;
                    std::smatch m;

                    if (std::regex_search (text, m, includeLine))
                        found.push_back ({ fs::relative (file, sourceRoot).generic_string(), lineNumber, m[2].str(), m[1].str() == "\"" });
                }
            }
        }

        return found;
    }

    /** The file an include of the source tree names: the header, or the template CMake
        generates it from. Empty when neither exists. */
    std::string resolve (const fs::path& sourceRoot, const std::string& target)
    {
        if (fs::is_regular_file (sourceRoot / target))
            return target;

        if (fs::is_regular_file (sourceRoot / (target + ".in")))
            return target + ".in";

        return {};
    }

    std::string stem (const std::string& path)
    {
        return path.ends_with (".in") ? path.substr (0, path.size() - 3) : path;
    }

    std::string where (const Include& i)
    {
        return i.from + ":" + std::to_string (i.line) + " includes \"" + i.target + "\"";
    }

    /** Includes of the tree's own files that reach up into a higher layer. */
    std::vector<std::string> upwardIncludes (const fs::path& sourceRoot)
    {
        std::vector<std::string> upward;

        for (const auto& i : readIncludes (sourceRoot))
        {
            const auto* from = layerOf (i.from);
            const auto* to = layerOf (i.target);

            if (i.quoted && from != nullptr && to != nullptr && to->rank > from->rank)
                upward.push_back (where (i) + ": the " + from->name + " may not reach up into the " + to->name);
        }

        return upward;
    }

    /** Includes of the framework's headers in the layers that stay free of it. */
    std::vector<std::string> frameworkIncludes (const fs::path& sourceRoot)
    {
        std::vector<std::string> framework;

        for (const auto& i : readIncludes (sourceRoot))
            if (const auto* from = layerOf (i.from); from != nullptr && from->frameworkFree && i.target.rfind ("juce_", 0) == 0)
                framework.push_back (where (i));

        return framework;
    }

    /** Every loop of includes among the tree's files, each written from its first file by name
        round to it again. */
    std::set<std::string> includeLoops (const fs::path& sourceRoot)
    {
        std::map<std::string, std::vector<std::string>> edges;

        for (const auto& i : readIncludes (sourceRoot))
            if (i.quoted)
                if (const auto target = resolve (sourceRoot, i.target); ! target.empty())
                    edges[stem (i.from)].push_back (stem (target));

        // Depth-first search with colours: reaching a file that is still open closes a loop.
        enum Colour
        {
            white,
            grey,
            black
        };
        std::map<std::string, Colour> colour;
        std::vector<std::string> path;
        std::set<std::string> loops;

        std::function<void (const std::string&)> visit = [&] (const std::string& file) {
            colour[file] = grey;
            path.push_back (file);

            for (const auto& next : edges[file])
            {
                if (colour[next] == grey)
                {
                    // The loop's files, written from the first by name, so that a loop reads
                    // the same wherever the search entered it.
                    std::vector<std::string> members (std::find (path.begin(), path.end(), next), path.end());
                    std::rotate (members.begin(), std::min_element (members.begin(), members.end()), members.end());

                    std::string loop;
                    for (const auto& member : members)
                        loop += member + " -> ";
                    loops.insert (loop + members.front());
                }
                else if (colour[next] == white)
                {
                    visit (next);
                }
            }

            path.pop_back();
            colour[file] = black;
        };

        for (const auto& entry : edges)
            if (colour[entry.first] == white)
                visit (entry.first);

        return loops;
    }

    template <typename Container>
    std::string listed (const Container& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += "\n  " + line;
        return text;
    }

    /** A small tree written to a temporary folder, removed again with the object. */
    struct PlantedTree
    {
        explicit PlantedTree (std::initializer_list<std::pair<const char*, const char*>> files)
        {
            for (const auto& [path, text] : files)
            {
                fs::create_directories ((root / path).parent_path());
                std::ofstream (root / path) << text;
            }
        }

        ~PlantedTree() { fs::remove_all (root); }

        const fs::path root = fs::temp_directory_path() / ("morvin-layers-" + std::to_string (::getpid()));
    };
}

TEST (IncludeDirection, EveryFileBelongsToALayerAndEveryIncludeOfTheTreeExists)
{
    const auto includes = readIncludes (sourceTree);
    ASSERT_GT (includes.size(), 300u) << "the source tree was not found at " << sourceTree;

    for (const auto& i : includes)
    {
        EXPECT_NE (layerOf (i.from), nullptr) << i.from;

        if (i.quoted && layerOf (i.target) != nullptr)
        {
            EXPECT_FALSE (resolve (sourceTree, i.target).empty()) << where (i) << ", which is no file of the tree";
        }
    }
}

TEST (IncludeDirection, IncludesRunDownTheLayersOrStayInTheirOwn)
{
    const auto upward = upwardIncludes (sourceTree);
    EXPECT_TRUE (upward.empty()) << listed (upward);
}

TEST (IncludeDirection, TheDspBlocksAndTheEchoEngineIncludeNoFramework)
{
    const auto framework = frameworkIncludes (sourceTree);
    EXPECT_TRUE (framework.empty()) << listed (framework);
}

TEST (IncludeDirection, NoFileIncludesItselfThroughOthers)
{
    const auto loops = includeLoops (sourceTree);
    EXPECT_TRUE (loops.empty()) << listed (loops);
}

TEST (IncludeDirection, APlantedTreeShowsEveryKindOfFault)
{
    // A block that reaches up into the editor and into the framework, and two editor files that
    // include each other; the processor including a block and the state is the right way round.
    const PlantedTree tree {
        { "engine/dsp/Block.h", "#pragma once\n#include \"ui/Window.h\"\n#include <juce_core/juce_core.h>\n" },
        { "ui/Window.h", "#pragma once\n#include \"ui/Frame.h\"\n" },
        { "ui/Frame.h", "#pragma once\n#include \"ui/Window.h\"\n" },
        { "engine/Processor.h", "#pragma once\n#include \"engine/dsp/Block.h\"\n#include \"state/Store.h\"\n" },
        { "state/Store.h", "#pragma once\n" },
    };

    const auto upward = upwardIncludes (tree.root);
    ASSERT_EQ (upward.size(), 1u) << listed (upward);
    EXPECT_EQ (upward[0], "engine/dsp/Block.h:2 includes \"ui/Window.h\": the DSP blocks may not reach up into the editor");

    const auto framework = frameworkIncludes (tree.root);
    ASSERT_EQ (framework.size(), 1u) << listed (framework);
    EXPECT_EQ (framework[0], "engine/dsp/Block.h:3 includes \"juce_core/juce_core.h\"");

    const auto loops = includeLoops (tree.root);
    ASSERT_EQ (loops.size(), 1u) << listed (loops);
    EXPECT_EQ (*loops.begin(), "ui/Frame.h -> ui/Window.h -> ui/Frame.h");
}

TEST (IncludeDirection, TheLayerTableReadsPathsAsTheHouseIsBuilt)
{
    // The longest prefix decides: a block of the DSP library, the engine beside the processor,
    // the look kit inside ui/ and the editor around it.
    const std::array<std::pair<const char*, const char*>, 9> cases { {
        { "engine/dsp/DelayLine.h", "DSP blocks" },
        { "engine/EchoEngine.cpp", "echo engine" },
        { "engine/EngineSettings.h", "echo engine" },
        { "engine/MorvinProcessor.h", "processor" },
        { "ui/kit/Palette.h", "look kit" },
        { "ui/MorvinEditor.h", "editor" },
        { "views/PresetBrowser.h", "views" },
        { "plugin/clap/ClapPlugin.cpp", "plug-in modules" },
        { "services/Version.h", "services" },
    } };

    for (const auto& [path, name] : cases)
    {
        const auto* layer = layerOf (path);
        ASSERT_NE (layer, nullptr) << path;
        EXPECT_STREQ (layer->name, name) << path;
    }

    EXPECT_EQ (layerOf ("tests/ui/EditorTest.cpp"), nullptr) << "tests stand outside the layers";
}
