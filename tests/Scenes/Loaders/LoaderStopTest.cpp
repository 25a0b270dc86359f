#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "Base/IO.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "ImportFixture.hpp"
#include "Scenes/Loaders/FBXLoader.hpp"
#include "Scenes/Loaders/GLTFLoader.hpp"
#include "Scenes/Loaders/USDLoader.hpp"
#include "Scenes/Loaders/WADLoader.hpp"

namespace Ovl::Scenes::Loaders
{
	namespace
	{
		const std::filesystem::path GLTFSample{"/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"};
		const std::filesystem::path FBXSample{"/usr/share/assimp/models/FBX/box.fbx"};
		const std::filesystem::path WADSample{"/usr/share/games/doom/freedoom2.wad"};

		/* A stage of one quad. */
		constexpr auto QuadStage{"#usda 1.0\n(\n    upAxis = \"Y\"\n)\ndef Mesh \"Quad\"\n{\n    int[] faceVertexCounts = [4]\n    int[] faceVertexIndices = [0, 1, 2, 3]\n"
			"    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n}\n"};

		struct Case
		{
			const char * name;
			std::function< std::unique_ptr< Interface > (Resources::Manager &) > make;
			std::filesystem::path file;
			const char * tag;
			/* What the loader says of its cancelled opening; for the FBX, the other when its importer was stopped first. */
			std::string told;
			std::string orTold{};
		};
	}

	/* Whole imports into a manager with every container a loader fills, its GPU resources created on lavapipe. */
	class LoaderStopTest : public Tests::ImportFixture
	{
		protected:

			void
			SetUp () override
			{
				this->startImports(GLTFSample);
			}
	};

	/* Each scene loader given an opening whose stop is requested gives up at once: false, the one Info line telling the
	 * opening cancelled (the FBX importer's process stopped), no Error; given no stop, the same file loads. */
	TEST_F(LoaderStopTest, EverySceneLoaderGivesUpWhenItsOpeningIsAskedToStop)
	{
		const auto stage = m_scratch.path() / "quad.usda";
		ASSERT_TRUE(Base::IO::filePutContents(stage, std::string_view{QuadStage}));

		const Case cases[]{
			{"glTF", [] (Resources::Manager & manager) { return std::make_unique< GLTFLoader >(manager); }, GLTFSample, "GLTFLoader", "The opening of '" + GLTFSample.string() + "' is cancelled: it was asked to stop."},
			{"USD", [] (Resources::Manager & manager) { return std::make_unique< USDLoader >(manager); }, stage, "USDLoader", "The opening of 'quad.usda' is cancelled: it was asked to stop."},
			{"WAD", [] (Resources::Manager & manager) { return std::make_unique< WADLoader >(manager); }, WADSample, "WADLoader", "The opening of '" + WADSample.string() + "' is cancelled: it was asked to stop."},
			{"FBX", [] (Resources::Manager & manager) { return std::make_unique< FBXLoader >(manager); }, FBXSample, "FBXLoader", "The opening of '" + FBXSample.string() + "' is cancelled: it was asked to stop.",
				"The import of the FBX '" + FBXSample.string() + "' is cancelled: its importer was stopped."},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.name);

			if ( !std::filesystem::exists(testCase.file) )
			{
				ADD_FAILURE() << testCase.file << " is missing (scripts/setup.sh installs it)";

				continue;
			}

			{
				const auto loader = testCase.make(*m_manager);
				SceneData sceneData;
				ASSERT_TRUE(loader->load(testCase.file, sceneData));

				/* What the load started on the pool ends before the cancelled one is judged. */
				for ( const auto & mesh : sceneData.meshes )
				{
					EXPECT_TRUE(settled(std::dynamic_pointer_cast< Resources::ResourceTrait >(mesh.renderable)));
				}
			}

			m_traces.clear();

			std::stop_source stopSource;
			stopSource.request_stop();
			const auto loader = testCase.make(*m_manager);
			loader->options.stopToken = stopSource.get_token();
			SceneData sceneData;

			const auto start = std::chrono::steady_clock::now();
			EXPECT_FALSE(loader->load(testCase.file, sceneData));
			EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{5});

			EXPECT_EQ(m_traces.count(Base::Severity::Info, testCase.tag, testCase.told) + (testCase.orTold.empty() ? 0U : m_traces.count(Base::Severity::Info, testCase.tag, testCase.orTold)), 1U);
			for ( const auto & entry : m_traces.entries() )
			{
				EXPECT_TRUE(entry.severity != Base::Severity::Error && entry.severity != Base::Severity::Fatal) << entry.tag << ": " << entry.message;
			}
			EXPECT_TRUE(sceneData.meshes.empty());
		}
	}
}
