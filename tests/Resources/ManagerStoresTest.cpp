/*
 * Checks how the manager fills its stores and which definitions it lets in. Definitions come from
 * index files or from a scan of the directory tree, depending on one setting, and later from
 * documents merged while the manager runs. The tests prepare files and settings first, start the
 * environment, then read the stores through snapshots, load through the containers and look for
 * the traces of what was refused. The last test declares extra containers to check which keys of a
 * document are reported as unknown to the classes that read a store.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Support/ExternalTool.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;
using Ovl::Tests::GraphResource;

namespace
{
	constexpr auto Tag{"ResourcesManagerService"};

	/* The readers of a document's stores: "Looks" is read by a class that lists its keys and by one that checks its own
	 * nested keys; "Mixed" by a class that lists its keys and by one that names none. */
	struct FlatLookTag
	{
		static constexpr auto Identity{"FlatLookResource"};
		static constexpr std::string_view DescriptionKeys[]{"Color", "Luminance"};
	};

	struct DeepLookTag
	{
		static constexpr auto Identity{"DeepLookResource"};

		// Appends to found and never clears it, so the results of several calls add up. The top
		// level is checked first, then the nested object, which only this class can judge.
		static void
		appendUnknownKeys (const Json::Value & data, std::string_view path, std::vector< Base::FastJSON::UnknownMember > & found)
		{
			constexpr std::string_view Keys[]{"Albedo", "Roughness"};
			constexpr std::string_view ComponentKeys[]{"Type", "Data"};

			Base::FastJSON::appendUnknownMembers(data, Keys, path, found);

			// Goes one level down only when the key is present. The path grows with it, so a wrong
			// key inside is reported as ".../Data/Albedo/Tpye" and not as a key of the data.
			if ( const auto * albedo = Base::FastJSON::findMember(data, "Albedo"); albedo != nullptr )
			{
				Base::FastJSON::appendUnknownMembers(*albedo, ComponentKeys, Base::FastJSON::pointerTo(path, "Albedo"), found);
			}
		}
	};

	struct FlatMixedTag
	{
		static constexpr auto Identity{"FlatMixedResource"};
		static constexpr std::string_view DescriptionKeys[]{"Color"};
	};

	// Has neither a key list nor a check of its own, which makes its class a reader whose known
	// keys cannot be told.
	struct PlainMixedTag
	{
		static constexpr auto Identity{"PlainMixedResource"};
	};

	// Inherits from the tag so that the tag's static members become members of the resource class,
	// where the key check can find them. One template thus gives four distinct resource types.
	template< typename tag_t >
	class LookResource final : public Resources::ResourceTrait, public tag_t
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY(tag_t::Identity);
			static constexpr uint8_t Complexity{0};

			LookResource (Resources::AbstractServiceProvider & provider, std::string name, uint32_t flags) noexcept
				: ResourceTrait{provider, std::move(name), flags}
			{
			}

			// Loads nothing and succeeds at once: only the keys the class declares matter to the
			// tests.
			bool load () override { return this->initializeEnqueuing(false) && this->setLoadSuccess(true); }

			bool load (const Json::Value & /*data*/) override { return this->load(); }

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }
	};

	class ManagerStoresTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
			}

			/* The definitions of a store, by name (empty when there is no such store). */
			[[nodiscard]]
			std::map< std::string, BaseInformation >
			definitions (const std::string & storeName) const
			{
				const auto store = m_environment.manager().findLocalStore(storeName);

				if ( store == nullptr )
				{
					return {};
				}

				// Held in a variable so that begin() and end() belong to the same snapshot, and so
				// that it lives until the map has been copied from it.
				const auto snapshot = store->snapshot();

				return {snapshot->begin(), snapshot->end()};
			}

			// A definition without a data string gives an empty path here. The result uses forward
			// slashes on every platform, so it compares with plain text.
			[[nodiscard]]
			std::string
			relativeData (const BaseInformation & definition) const
			{
				return std::filesystem::path{definition.dataString().value_or("")}.lexically_relative(m_environment.dataStores()).generic_string();
			}

			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
	};
}

TEST_F(ManagerStoresTest, IndexFilesFillTheStoresAndEveryBadPieceIsSkipped)
{
	// Selects the index mode; with the scan on, the index files below would not be read.
	m_environment.settings().set("Core/Resources/UseDynamicScan", false);
	m_environment.writeData("Images/wall.png", "png");
	// Of the three images only "wall" may enter: "+Default" uses a reserved name and "broken"
	// points to a file that does not exist. The empty array still creates its store, while the
	// object under "NotAnArray" creates none.
	m_environment.writeData("ResourcesIndex.000.json", R"({"Stores": {
		"Images": [
			{"Name": "wall", "Source": "LocalData", "Data": "Images/wall.png"},
			{"Name": "+Default", "Source": "DirectData", "Data": {}},
			{"Name": "broken", "Source": "LocalData", "Data": "Images/nothing.png"}],
		"Graphs": [{"Name": "wall", "Source": "DirectData", "Data": {"Payload": "graph wall"}}],
		"Empty": [],
		"NotAnArray": {}}})");
	// This file and the next fail as a whole, one in parsing and one for lack of "Stores", and
	// must not cost the definitions of the first.
	m_environment.writeData("ResourcesIndex.001.json", "{ not json");
	m_environment.writeData("ResourcesIndex.002.json", R"({"NoStores": true})");

	/* Names that are not index files are reported; a sub-directory is skipped silently. */
	const std::vector< std::string > misnamed{"ResourcesIndex.7.json", "ResourcesIndex.0007.json", "resourcesindex.007.json", "ResourcesIndex.007.JSON"};

	// The names are wrong in four ways: one digit, four digits, a lower-case stem and an
	// upper-case extension. Each file would add "intruder", so the count of one image further down
	// shows that none was read.
	for ( const auto & name : misnamed )
	{
		m_environment.writeData(name, R"({"Stores": {"Images": [{"Name": "intruder", "Source": "DirectData", "Data": {}}]}})");
	}

	// The name is right for an index file, but it is a directory.
	std::filesystem::create_directories(m_environment.dataStores() / "ResourcesIndex.003.json");

	auto & manager = m_environment.start();

	const auto images = this->definitions("Images");
	ASSERT_EQ(images.size(), 1U);
	EXPECT_EQ(this->relativeData(images.at("wall")), "Images/wall.png");
	EXPECT_EQ(this->definitions("Graphs").size(), 1U) << "the same name in another store is another resource";
	EXPECT_NE(manager.findLocalStore("Empty"), nullptr);
	EXPECT_EQ(manager.findLocalStore("NotAnArray"), nullptr);

	for ( const auto & name : misnamed )
	{
		EXPECT_TRUE(m_traces.anyContains(name + "\" in a data-stores directory is not a resource index file (ResourcesIndex.NNN.json), ignored.")) << name;
	}

	EXPECT_FALSE(m_traces.anyContains("ResourcesIndex.003.json\" in a data-stores"));
	EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "Resource name starting with '+' is reserved by the engine ! Skipping '+Default' resource ..."), 1U);
	// The three errors are expected exactly once each, so a bad piece is neither passed over in
	// silence nor reported twice.
	EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "Store 'NotAnArray' isn't a JSON array !"), 1U);
	EXPECT_EQ(m_traces.count(Base::Severity::Error, Tag, "'Stores' key doesn't exist !"), 1U);
	EXPECT_TRUE(m_traces.anyContains("Unable to parse the index file "));
	EXPECT_FALSE(m_traces.anyContains("No local resources available"));

	/* The containers read the stores they were given. */
	const auto wall = m_environment.graphs().getResource("wall", false);
	EXPECT_EQ(wall->payload(), "graph wall");
}

TEST_F(ManagerStoresTest, WithoutIndexFilesTheEngineRunsWithEmptyStores)
{
	m_environment.settings().set("Core/Resources/UseDynamicScan", false);
	/* The scan mode's stores are not read in index mode. */
	m_environment.writeData("Graphs/ignored.txt", "x");

	m_environment.start();

	// Finding no index is a warning and not a failure: the start goes on and both containers, for
	// graphs and assemblies, exist.
	EXPECT_EQ(m_traces.count(Base::Severity::Warning, Tag, "No local resources available from indexes !"), 1U);
	EXPECT_TRUE(m_environment.graphs().availableResourceNames().empty());
	EXPECT_EQ(m_environment.manager().containerCount(), 2U);
}

TEST_F(ManagerStoresTest, TheScanFillsTheStoresFromARealTreeOfFiles)
{
	OVALIS_REQUIRE_TOOL("convert");
	OVALIS_REQUIRE_TOOL("assimp");
	OVALIS_REQUIRE_TOOL("jq");

	const auto stores = m_environment.dataStores();
	std::filesystem::create_directories(stores / "Images/Textures");
	std::filesystem::create_directories(stores / "Images/.cache");
	std::filesystem::create_directories(stores / "Meshes");
	std::filesystem::create_directories(stores / "Graphs");
	std::filesystem::create_directories(stores / ".git");

	/* Files written by other programs. */
	ASSERT_EQ(Tests::runTool({"convert", "-size", "8x4", "gradient:red-blue", (stores / "Images/Textures/wall.png").string()}), 0);
	// Same directory and stem as the PNG, so both files lead to the name "Textures/wall" and only
	// one of them can define it.
	ASSERT_EQ(Tests::runTool({"convert", "-size", "8x4", "xc:green", (stores / "Images/Textures/wall.jpg").string()}), 0);
	// A directory starting with a dot inside a store is scanned, whereas ".git" at the top does
	// not become a store.
	ASSERT_EQ(Tests::runTool({"convert", "-size", "2x2", "xc:white", (stores / "Images/.cache/thumb.png").string()}), 0);
	ASSERT_EQ(Tests::runTool({"convert", "-size", "3x3", "xc:black", (stores / "Graphs/picture.png").string()}), 0);
	m_environment.writeData("Meshes/triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
	ASSERT_EQ(Tests::runTool({"assimp", "export", (stores / "Meshes/triangle.obj").string(), (stores / "Meshes/triangle.glb").string(), "-fglb2"}), 0);
	ASSERT_EQ(Tests::runTool({"jq", "-n", R"({Payload: "written by jq", Dependencies: ["picture"]})"}, stores / "Graphs/scene.json"), 0);
	// A file whose own name starts with a dot is left out, unlike the thumbnail in the dotted
	// directory.
	m_environment.writeData("Images/.hidden.png", "hidden");
	m_environment.writeData(".git/config", "git");
	m_environment.writeData("Notes/readme.txt", "notes");
	m_environment.writeData("ResourcesIndex.000.json", R"({"Stores": {"Images": [{"Name": "indexed", "Source": "DirectData", "Data": {}}]}})");

	auto & manager = m_environment.start();

	const auto images = this->definitions("Images");
	ASSERT_EQ(images.size(), 2U) << "wall (one of its two files) and .cache/thumb";
	EXPECT_TRUE(images.contains("Textures/wall"));
	EXPECT_TRUE(images.contains(".cache/thumb"));
	EXPECT_FALSE(images.contains("indexed")) << "no index file is read in scan mode";

	const auto meshes = this->definitions("Meshes");
	EXPECT_EQ(meshes.size(), 1U) << "triangle.obj and triangle.glb share one name";
	EXPECT_TRUE(meshes.contains("triangle"));
	EXPECT_NE(manager.findLocalStore("Notes"), nullptr) << "a store nobody reads is still a store";
	EXPECT_EQ(manager.findLocalStore(".git"), nullptr);
	// The total is 2 images, 1 mesh, 2 graphs (scene and picture) and 1 note.
	EXPECT_TRUE(m_traces.anyContains("Dynamic scan found 6 resources across all stores"));

	/* The graph container loads the scanned files: the JSON written by jq waits for the picture made by convert. */
	const auto scene = m_environment.graphs().getResource("scene", false);
	ASSERT_EQ(scene->status(), Status::Loaded);
	EXPECT_EQ(scene->payload(), "written by jq");

	// Never requested by the test itself: it is in the container because the scene names it as a
	// dependency.
	const auto picture = std::static_pointer_cast< GraphResource >(m_environment.graphs().findResource("picture"));
	ASSERT_NE(picture, nullptr);
	EXPECT_EQ(picture->payload(), Tests::ScratchDirectory::read(stores / "Graphs/picture.png"));
	// A PNG file starts with the byte 0x89 followed by the letters "PNG", hence the offset of 1.
	EXPECT_EQ(picture->payload().substr(1, 3), "PNG");
}

TEST_F(ManagerStoresTest, StoreOfAFileByExtensionOrDirectory)
{
	const auto root = m_environment.dataStores();
	std::filesystem::create_directories(root / "Meshes/a");

	struct Case
	{
		std::filesystem::path file;
		const char * store;
	};

	// The first file lies outside the root, so only its extension can give "Images". In capitals
	// the extension is not recognised, and "z.PNG" goes to its top directory, "Meshes", however
	// deep it lies. A file directly in the root gives "." and an unknown file outside it an empty
	// name.
	const std::vector< Case > cases{
		{"x/y/z.png", "Images"},
		{root / "Sounds/a.wav", "Sounds"},
		{root / "Musics/a.flac", "Musics"},
		{root / "Fonts/a.woff2", "Fonts"},
		{root / "Meshes/a/b.json", "Meshes"},
		{root / "Meshes/a/z.PNG", "Meshes"},
		{root / "top.json", "."},
		{"/elsewhere/file.json", ""},
	};

	for ( const auto & entry : cases )
	{
		EXPECT_EQ(Manager::determineStoreForFile(entry.file, root), entry.store) << entry.file;
	}

	EXPECT_FALSE(Manager::isJSONData(""));
	EXPECT_FALSE(Manager::isJSONData("Images/wall.png"));
	// True does not mean that the text can be parsed: this one is no valid JSON and still counts
	// as JSON data.
	EXPECT_TRUE(Manager::isJSONData("not json { at all"));
}

TEST_F(ManagerStoresTest, UpdatesMergeWhileContainersReadTheSameStore)
{
	m_environment.start();

	// Shared with the reader threads by reference, so both must be atomic and must outlive the
	// threads, which are joined before the test ends.
	std::atomic_bool stop{false};
	std::atomic< size_t > found{0};

	/* Readers look names up while the main thread merges new definitions into their store. */
	std::vector< std::thread > readers;

	for ( int index = 0; index < 4; ++index )
	{
		readers.emplace_back([this, &stop, &found] {
			while ( !stop.load() )
			{
				// Asks for the same names, u0 to u49, that the main thread is adding, so a lookup
				// can hit a store in the middle of a merge.
				for ( int name = 0; name < 50; ++name )
				{
					if ( m_environment.graphs().isResourceExists("u" + std::to_string(name)) )
					{
						++found;
					}
				}

				(void)m_environment.graphs().availableResourceNames();
			}
		});
	}

	for ( int index = 0; index < 50; ++index )
	{
		// The index is spliced between two raw strings, giving "u7" for 7. EXPECT matters here: a
		// fatal assertion would leave the test while the readers still run, and destroying a
		// joinable std::thread ends the program.
		EXPECT_TRUE(m_environment.merge(R"({"Stores": {"Graphs": [{"Name": "u)" + std::to_string(index) + R"(", "Source": "DirectData", "Data": {}}]}})"));
	}

	// Must come before the joins, since the readers loop until they see it.
	stop.store(true);

	for ( auto & reader : readers )
	{
		reader.join();
	}

	// No merge was lost to the concurrent reads: 50 documents with one name each give 50 names.
	EXPECT_EQ(m_environment.graphs().availableResourceNames().size(), 50U);
	EXPECT_EQ(m_environment.graphs().getResource("u49", false)->status(), Status::Loaded);

	/* The first definition of a name stays. */
	EXPECT_FALSE(m_environment.merge(R"({"Stores": {"Graphs": [{"Name": "u0", "Source": "DirectData", "Data": {"Payload": "second"}}]}})"));
	EXPECT_TRUE(m_traces.anyContains("'u0' already exists in 'Graphs' store. Skipping ..."));

	// A null message means that only the refusal is checked, not a trace.
	struct Case
	{
		const char * json;
		const char * message;
	};

	// All four are refused because they add nothing: no object, no "Stores", "Stores" of the wrong
	// type, and a store without definitions.
	for ( const auto & entry : std::vector< Case >{{"[1]", "It must be a JSON object to check for additional stores !"}, {R"({"Other": 1})", nullptr}, {R"({"Stores": []})", "'Stores' key must be a JSON object !"}, {R"({"Stores": {"Graphs": []}})", nullptr}} )
	{
		// Forgets the traces of earlier merges, so the message found belongs to this document.
		m_traces.clear();
		EXPECT_FALSE(m_environment.merge(entry.json)) << entry.json;

		if ( entry.message != nullptr )
		{
			EXPECT_TRUE(m_traces.anyContains(entry.message)) << entry.json;
		}
	}
}

TEST_F(ManagerStoresTest, TheStoresAreWrittenOneLineEach)
{
	// A manager that was never started has no stores, so only the heading is written.
	Manager empty{m_environment.services()};
	EXPECT_EQ(to_string(empty), "Resources stores :\n");

	m_environment.writeData("Graphs/a.txt", "a");
	m_environment.writeData("Graphs/b.txt", "b");
	m_environment.start();

	const auto text = to_string(m_environment.manager());
	EXPECT_TRUE(text.starts_with("Resources stores :\n"));
	// Each line is searched for on its own, so the test does not depend on the order of the
	// stores. The one for assemblies shows that a store without definitions is listed too.
	EXPECT_NE(text.find(" - Graphs (2 resources)\n"), std::string::npos) << text;
	EXPECT_NE(text.find(" - Assemblies (0 resources)\n"), std::string::npos) << text;
}

/* A document's stores are checked by the classes that read them: a store no class reads, a definition's own key, and a
 * key of direct data that none of the store's classes knows (a key one of them knows is no misspelling); a store also
 * read by a class that names no keys has its data left alone. */
TEST_F(ManagerStoresTest, TheUnknownKeysOfADocumentsStoresAreThoseNoReaderKnows)
{
	// Gives each of the two stores a pair of reading classes, so the check has to combine what
	// both know.
	auto & manager = m_environment.start([] (Resources::Manager & declared) {
		declared.declareContainer< LookResource< FlatLookTag > >("Flat look manager", "Looks");
		declared.declareContainer< LookResource< DeepLookTag > >("Deep look manager", "Looks");
		declared.declareContainer< LookResource< FlatMixedTag > >("Flat mixed manager", "Mixed");
		declared.declareContainer< LookResource< PlainMixedTag > >("Plain mixed manager", "Mixed");
	});

	struct Case
	{
		const char * name;
		const char * stores;
		// The expected reports, in order: the JSON pointer to the unknown key, then the known key
		// nearest to it.
		std::vector< std::pair< std::string, std::string > > unknown;
	};

	// In the first case "Color" is known to one class and "Albedo" to the other, so neither is
	// reported. In the second no class knows "Roughnes"; the 0 in its path is the definition's
	// place in the array. With "Sorce" the definition has no valid source, so only that key is
	// reported and the misspelling inside its data is not.
	const std::vector< Case > cases{
		{"every key known by one reader or another", R"({"Looks": [{"Name": "A", "Source": "DirectData", "Data": {"Color": [1, 1, 1], "Albedo": {"Type": "Color", "Data": [1, 0, 0]}}}]})", {}},
		{"a key no reader knows", R"({"Looks": [{"Name": "A", "Source": "DirectData", "Data": {"Color": [1, 1, 1], "Roughnes": 0.5}}]})",
			{{"/Stores/Looks/0/Data/Roughnes", "Roughness"}}},
		{"inside an object only one reader knows", R"({"Looks": [{"Name": "A", "Source": "DirectData", "Data": {"Albedo": {"Tpye": "Color"}}}]})",
			{{"/Stores/Looks/0/Data/Albedo/Tpye", "Type"}}},
		{"a definition's own key", R"({"Looks": [{"Name": "A", "Sorce": "DirectData", "Data": {"Roughnes": 1}}]})", {{"/Stores/Looks/0/Sorce", "Source"}}},
		{"a store no class reads", R"({"Lookz": [{"Name": "A", "Source": "DirectData", "Data": {}}], "Graphs": []})", {{"/Stores/Lookz", "Looks"}}},
		{"a store one class of which names no key", R"({"Mixed": [{"Name": "M", "Source": "DirectData", "Data": {"Anything": 1}}]})", {}},
		{"data from a file", R"({"Looks": [{"Name": "A", "Source": "LocalData", "Data": "Looks/a.json"}]})", {}},
		{"what holds no definitions", R"({"Looks": {"Name": "A"}, "Graphs": [3, [], {"Name": "G", "Data": {"Payload": 1}}]})", {}},
	};

	for ( const auto & [name, stores, unknown] : cases )
	{
		const auto document = Base::FastJSON::getRootFromString(stores, 16, false);
		ASSERT_TRUE(document.has_value()) << name;

		std::vector< Base::FastJSON::UnknownMember > found;
		// The parsed text is only the content of "Stores", so the path to it is passed in and
		// starts each reported pointer.
		manager.appendUnknownStoreKeys(*document, "/Stores", found);

		// Reduces the members to pairs that compare directly with the expected list; a missing,
		// extra or reordered report makes the vectors differ.
		std::vector< std::pair< std::string, std::string > > got;

		for ( const auto & member : found )
		{
			got.emplace_back(member.path, member.nearest);
		}

		EXPECT_EQ(got, unknown) << name;
	}
}
