/*
 * Checks how a standard material turns its texture maps into other textures: block-compressed
 * members of a texture set, or one packed texture serving several maps. One group of tests calls
 * the planning directly on a parsed description and reads the rewritten JSON, another loads a
 * whole material and reads its status, components and texture bindings. A third declares sources
 * by code and checks the JSON they leave, or the refusal they get. The planning and loading tests
 * share image and GPU texture stores written to disk before the resource containers are declared,
 * and a renderer that has to be running by then.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/CompressedImageResource.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/KTX2/KTX2Testing.hpp"
#include "Graphics/KTX2Writer.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/SourceHash.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;

		/** @brief The messages of that severity (and tag, when given) that begin with the prefix. */
		size_t
		countStarting (const Tests::TraceCapture & traces, Severity severity, std::string_view prefix = {}, std::string_view tag = {})
		{
			// An empty prefix and an empty tag both match everything, so countStarting(traces,
			// Severity::Error) counts every captured error.
			size_t total = 0;

			for ( const auto & entry : traces.entries() )
			{
				// The conditional operator binds looser than && and tighter than +=, so the whole
				// chain of tests decides between adding 1 and adding 0.
				total += entry.severity == severity && (tag.empty() || entry.tag == tag) && entry.message.starts_with(prefix) ? 1 : 0;
			}

			return total;
		}

		/*
		 * An "Images" store of ImageMagick maps and a "GPUTextures" store of KTX2 members written by the engine's writer:
		 * "Rock.Color" baked from the current "stone" (fresh), "Rock.NormalGL" without a fingerprint and
		 * "Rock.Roughness-Metalness" baked by an older pipeline (stale). The containers run on a started window-less
		 * renderer (validation on) that creates the materials.
		 */
		class StandardPlanningTest : public ::testing::Test
		{
			protected:

				// A fatal failure here makes GoogleTest skip the test body but still run TearDown.
				// The order matters: the services must be up before the stores are written, and
				// the stone image must exist before its hash goes into a fingerprint.
				void
				SetUp () override
				{
					OVALIS_REQUIRE_TOOL("convert");
					ASSERT_TRUE(m_renderer.start());
					ASSERT_TRUE(m_environment.servicesUp());

					// The file names without extension are the names the descriptions use later:
					// "stone", "mask", "rough", "steel" and "normal".
					const auto images = m_environment.dataStores() / "Images";
					std::filesystem::create_directories(images);
					const auto stone = images / "stone.png";
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:#c08040", stone.string()}), 0);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:gray60", (images / "mask.png").string()}), 0);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:gray50", (images / "rough.png").string()}), 0);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:gray20", (images / "steel.png").string()}), 0);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:#8080ff", (images / "normal.png").string()}), 0);

					// The hash is computed from the file just made, so this member matches its
					// source. Writing stone.png again after this point would turn "Rock.Color"
					// stale and make the replacement tests fail.
					const auto fresh = R"({"version": 6, "sources": {"stone": ")" + Tests::referenceSourceHash(stone) + R"("}, "purposes": {"Color": {"source": "stone"}}})";
					this->writeMember("Rock.Color", fresh);
					this->writeMember("Rock.NormalGL", "");
					this->writeMember("Rock.Roughness-Metalness", R"({"version": 5, "sources": {}, "purposes": {}})");

					// Two containers read the same "Images" store: one gives the plain images, the
					// other the 2D textures made from them. Packed textures are looked up in the
					// second one.
					m_environment.start([] (Resources::Manager & resources) {
						resources.declareContainer< CompressedImageResource >("Compressed image manager", "GPUTextures");
						resources.declareContainer< ImageResource >("Image manager", "Images");
						resources.declareContainer< TextureResource::Texture2D >("Texture 2D manager", "Images");
					});
					// The renderer is attached once the manager has started, and TearDown detaches
					// it before stopping the manager, in the reverse order.
					m_environment.manager().setGraphicsRenderer(&m_renderer.renderer());
				}

				void
				TearDown () override
				{
					m_environment.manager().setGraphicsRenderer(nullptr);
					m_environment.stop();
				}

				void
				writeMember (const std::string & name, const std::string & fingerprint)
				{
					// The name alone picks the format: "Rock.NormalGL" gets BC5, which stores two
					// channels, and the colour and roughness-metalness members get BC7, which
					// stores up to four.
					const auto normal = name.ends_with(".NormalGL");
					const auto path = m_environment.dataStores() / "GPUTextures" / (name + ".ktx2");
					// A fatal assertion leaves only this helper, so SetUp goes on with its next
					// member. The failure is still recorded, and the test body does not run.
					ASSERT_TRUE(KTX2Writer::write(path, normal ? VK_FORMAT_BC5_UNORM_BLOCK : VK_FORMAT_BC7_UNORM_BLOCK, Tests::KTX2Testing::makeChain(8, 8, 1, 16), 0, fingerprint, false)) << name;
				}

				static bool
				finished (const StandardResource & material)
				{
					// Both end states count, so a failed load ends the wait at once instead of
					// using up its time. Callers must therefore check for Loaded themselves.
					return material.status() == Status::Loaded || material.status() == Status::Failed;
				}

				/** @brief Loads a description and waits for the end of its load. */
				std::shared_ptr< StandardResource >
				load (const std::string & name, const std::string & description)
				{
					auto material = std::make_shared< StandardResource >(m_environment.manager(), name);
					// The returned value is dropped because the outcome is read from the status,
					// once the load has ended.
					static_cast< void >(material->load(Tests::parseJSON(description)));

					// The fatal ASSERT macros need a function returning void, so a helper that
					// returns the material can only use EXPECT. The test goes on after a timeout,
					// and its own status assertion stops it.
					EXPECT_TRUE(Tests::eventually([&material] { return finished(*material); })) << name;

					return material;
				}

				/** @brief A material built by code, open for its declarations. */
				std::shared_ptr< StandardResource >
				coded (const std::string & name)
				{
					auto material = std::make_shared< StandardResource >(m_environment.manager(), name);
					// This opens the material for manual building. The caller then declares its
					// sources and must end with setManualLoadSuccess(), which is what starts
					// resolving them.
					EXPECT_TRUE(material->initializeEnqueuing(true));

					return material;
				}

				// Members are destroyed in reverse order of declaration, so the renderer outlives
				// the environment whose manager was pointed at it. Keep it declared first.
				Tests::RendererHarness m_renderer{{"--window-less"}};
				Tests::ResourcesEnvironment m_environment;
		};
	}

	TEST_F(StandardPlanningTest, AGPUTextureSetReplacesItsMapsAndAStaleMemberFallsBackWithOneWarning)
	{
		// The description has no "TextureSet" key, so the material's own name, "Rock", selects the
		// set.
		const auto material = std::make_shared< StandardResource >(m_environment.manager(), "Rock");
		// "SourceChannel" and "FlipNormalMapY" are present so that their removal can be seen: both
		// describe how to read the source image, not the baked member that takes its place.
		const auto description = Tests::parseJSON(R"({
			"Albedo": {"Type": "Texture", "Data": {"Name": "stone", "SourceChannel": 1}},
			"Normal": {"Type": "Texture", "Data": {"Name": "normal", "FlipNormalMapY": true}},
			"Roughness": {"Type": "Texture", "Data": {"Name": "rough"}},
			"Metalness": {"Type": "Texture", "Data": {"Name": "steel"}},
			"Opacity": {"Type": "Value", "Data": 0.5}})");
		Tests::TraceCapture traces;
		Json::Value planned;

		// The result is true although only two of the four texture maps get replaced: one stale
		// member does not cancel the rest of the set.
		ASSERT_TRUE(material->planGPUTextures(description, planned, m_environment.manager()));

		/* The fresh colour and the unfingerprinted normal serve the material; the normal's flip is baked in. */
		EXPECT_EQ(planned["Albedo"]["Data"]["Name"].asString(), "GPUTextures/Rock.Color");
		EXPECT_FALSE(planned["Albedo"]["Data"].isMember("SourceChannel")) << "a colour slot names no single channel";
		EXPECT_EQ(planned["Normal"]["Data"]["Name"].asString(), "GPUTextures/Rock.NormalGL");
		EXPECT_FALSE(planned["Normal"]["Data"].isMember("FlipNormalMapY"));
		EXPECT_EQ(traces.count(Severity::Warning, StandardResource::ClassId, "Material 'Rock': the GPU texture 'Rock.NormalGL' has no bake fingerprint, it cannot be checked against its sources (graphics § 40)."), 1U);

		/* The stale member serves neither of its maps, with one warning for both. */
		EXPECT_EQ(planned["Roughness"]["Data"]["Name"].asString(), "rough");
		EXPECT_EQ(planned["Metalness"]["Data"]["Name"].asString(), "steel");
		// Only the start of the message is matched, because the reason between the parentheses
		// varies. The next check covers the text after it. A count of 1 shows that roughness and
		// metalness, served by the same member, do not warn twice.
		EXPECT_EQ(countStarting(traces, Severity::Warning, "Material 'Rock': the GPU texture 'Rock.Roughness-Metalness' is stale (", StandardResource::ClassId), 1U);
		EXPECT_TRUE(traces.anyContains("): what it serves for this reason uses its sources for this run. Bake it again (graphics § 40)."));

		/* A value map is never replaced; the input is left alone. */
		EXPECT_EQ(planned["Opacity"], description["Opacity"]);
		EXPECT_EQ(description["Albedo"]["Data"]["Name"].asString(), "stone");

		/* The same description loads on the set's textures. */
		Tests::TraceCapture loadTraces;
		// The load receives the unplanned description, so finding "GPUTextures/Rock.Color" on the
		// albedo below proves that loading runs the planning itself.
		static_cast< void >(material->load(description));
		ASSERT_TRUE(Tests::eventually([&material] { return finished(*material); }));
		ASSERT_EQ(material->status(), Status::Loaded);
		EXPECT_TRUE(material->isFlagEnabled(IsCreated));
		// The cast gives null both for an absent component and for one that is not a texture, so
		// the assertion after it covers the two cases before the pointer is used.
		const auto * albedo = dynamic_cast< const Component::Texture * >(material->component(ComponentType::Albedo));
		ASSERT_NE(albedo, nullptr);
		EXPECT_EQ(albedo->textureResource()->name(), "GPUTextures/Rock.Color");
		EXPECT_EQ(countStarting(loadTraces, Severity::Error), 0U);
	}

	TEST_F(StandardPlanningTest, TheTextureSetKeyNamesTheSetOrIsRefused)
	{
		struct SetCase
		{
			const char * label;
			const char * material;
			const char * description;
			// The expected result of the planning. When false, the content of the planned
			// description is not looked at.
			bool replaced;
			// Null means that no message is checked for the case, not that none may be logged.
			const char * error;
		};

		// All the cases look at the albedo, whose "Rock.Color" member is fresh. The two with a bad
		// key use a material named "Rock" on purpose: its own name would find the set, so a false
		// result shows that a refused key does not fall back to that name. "Other" without a key
		// finds nothing, as the store only holds members of "Rock".
		const std::vector< SetCase > cases{
			{"named set", "Other", R"({"TextureSet": "Rock", "Albedo": {"Type": "Texture", "Data": {"Name": "stone"}}})", true, nullptr},
			{"material's own name", "Rock", R"({"Albedo": {"Type": "Texture", "Data": {"Name": "stone"}}})", true, nullptr},
			{"no such set", "Other", R"({"Albedo": {"Type": "Texture", "Data": {"Name": "stone"}}})", false, nullptr},
			{"empty name", "Rock", R"({"TextureSet": "", "Albedo": {"Type": "Texture", "Data": {"Name": "stone"}}})", false,
				"The key 'TextureSet' of the material 'Rock' must be a non-empty string: the material uses its sources."},
			{"a number", "Rock", R"({"TextureSet": 7, "Albedo": {"Type": "Texture", "Data": {"Name": "stone"}}})", false,
				"The key 'TextureSet' of the material 'Rock' must be a non-empty string: the material uses its sources."},
			{"albedo of a colour", "Rock", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}})", false, nullptr},
			{"not an object", "Rock", R"([1, 2])", false, nullptr},
		};

		for ( const auto & testCase : cases )
		{
			// A new material and a new capture for each case keep the count of 1 exact, since two
			// cases expect the very same message.
			const StandardResource material{m_environment.manager(), testCase.material};
			Tests::TraceCapture traces;
			Json::Value planned;

			EXPECT_EQ(material.planGPUTextures(Tests::parseJSON(testCase.description), planned, m_environment.manager()), testCase.replaced) << testCase.label;

			if ( testCase.replaced )
			{
				EXPECT_EQ(planned["Albedo"]["Data"]["Name"].asString(), "GPUTextures/Rock.Color") << testCase.label;
			}

			if ( testCase.error != nullptr )
			{
				EXPECT_EQ(traces.count(Severity::Error, StandardResource::ClassId, testCase.error), 1U) << testCase.label;
			}
		}
	}

	TEST_F(StandardPlanningTest, PackedAlbedoAndOpacityShareOneBinding)
	{
		// The two maps have the same "UVW". Sharing one texture requires sampling alike, and a map
		// sampled otherwise is refused in the next test.
		const std::string description{R"({
			"Albedo": {"Type": "Texture", "Data": {"Name": "stone", "UVW": [2, 2, 1]}},
			"Opacity": {"Type": "Texture", "Data": {"Name": "mask", "UVW": [2, 2, 1]}}})"};
		const StandardResource planner{m_environment.manager(), "Crate"};
		Json::Value packed;

		// Planning does more than rewrite names: the packed texture it names is already in the
		// texture container when it returns, as checked below.
		ASSERT_TRUE(planner.planPackedTextures(Tests::parseJSON(description), packed, m_environment.manager()));

		/* Both maps name the packed 2D texture itself, which the texture container holds; the opacity reads its alpha. */
		const auto albedoName = packed["Albedo"]["Data"]["Name"].asString();
		EXPECT_TRUE(albedoName.starts_with("Packed/")) << albedoName;
		EXPECT_EQ(packed["Opacity"]["Data"]["Name"].asString(), albedoName);
		EXPECT_TRUE(m_environment.manager().container< TextureResource::Texture2D >()->isResourceExists(albedoName)) << albedoName;
		EXPECT_EQ(packed["Opacity"]["Data"]["SourceChannel"].asUInt(), 3U);
		// The albedo reads the packed texture as a colour, so it carries no channel key, while the
		// opacity has to name channel 3.
		EXPECT_FALSE(packed["Albedo"]["Data"].isMember("SourceChannel"));

		Tests::TraceCapture traces;
		// The original description is loaded, not the packed one, so the load has to plan the
		// packing by itself.
		const auto material = this->load("Crate", description);

		ASSERT_EQ(material->status(), Status::Loaded);
		EXPECT_TRUE(material->isFlagEnabled(IsCreated));
		// The number in the identifier counts textures, not maps: albedo and opacity together give
		// 1.
		EXPECT_EQ(material->getSharedUniformBufferIdentifier(), "MaterialStandardResource1Textures");

		const auto usages = material->textureUsages();
		ASSERT_EQ(usages.size(), 2U);
		EXPECT_EQ(usages[0].binding, 1U);
		EXPECT_EQ(usages[1].binding, 1U);
		EXPECT_EQ(usages[0].resource, usages[1].resource);

		// The expected channel follows the type of each usage, so the order in which the usages
		// are listed does not matter.
		for ( const auto & usage : usages )
		{
			EXPECT_EQ(usage.sourceChannel, usage.type == ComponentType::Opacity ? 3U : 0U) << to_cstring(usage.type);
		}

		EXPECT_EQ(countStarting(traces, Severity::Error), 0U);
	}

	TEST_F(StandardPlanningTest, MapsThatCannotBePackedLeaveTheDescriptionAlone)
	{
		struct PackCase
		{
			const char * label;
			// Only the opacity varies. The albedo stays a plain "stone" texture, so a refusal
			// comes from the opacity.
			const char * opacity;
		};

		// Each entry breaks one condition for packing. For instance channels run from 0 to 3, so
		// "SourceChannel" 4 is the first one past alpha, and "Channel" 1 differs from the albedo,
		// which names none.
		const std::vector< PackCase > cases{
			{"flipped", R"({"Type": "Texture", "Data": {"Name": "mask", "FlipNormalMapY": true}})"},
			{"already packed", R"({"Type": "Texture", "Data": {"Name": "Packed/Albedo/x"}})"},
			{"channel beyond alpha", R"({"Type": "Texture", "Data": {"Name": "mask", "SourceChannel": 4}})"},
			{"a value", R"({"Type": "Value", "Data": 0.5})"},
			{"no such image", R"({"Type": "Texture", "Data": {"Name": "nowhere"}})"},
			{"sampled otherwise", R"({"Type": "Texture", "Data": {"Name": "mask", "Channel": 1}})"},
		};

		const StandardResource planner{m_environment.manager(), "Crate"};

		for ( const auto & testCase : cases )
		{
			// The opacity text completes the object: the case "a value" gives {"Albedo": {...},
			// "Opacity": {"Type": "Value", "Data": 0.5}}. The std::string is needed because two
			// character pointers cannot be added.
			const auto description = Tests::parseJSON(std::string{R"({"Albedo": {"Type": "Texture", "Data": {"Name": "stone"}}, "Opacity": )"} + testCase.opacity + "}");
			Json::Value packed;

			EXPECT_FALSE(planner.planPackedTextures(description, packed, m_environment.manager())) << testCase.label;
		}

		/* Packing turned off packs nothing. */
		ASSERT_TRUE(m_environment.settings().setValue("Core/Graphics/Texture/Packing", false));
		Json::Value packed;
		EXPECT_FALSE(planner.planPackedTextures(Tests::parseJSON(R"({"Albedo": {"Type": "Texture", "Data": {"Name": "stone"}}, "Opacity": {"Type": "Texture", "Data": {"Name": "mask"}}})"), packed, m_environment.manager()));
	}

	TEST_F(StandardPlanningTest, DeclaredSourcesWriteTheirDescription)
	{
		struct SourceCase
		{
			const char * label;
			TextureSource source;
			bool enableAlpha;
			const char * data;
		};

		// The fields of a source are, in order: image name, source channel, UV channel, UV scale,
		// UV offset and normal flip. Fields at their default are left out, so the first case
		// writes only "Name". In the second, the scale {2, 3} becomes [2.0, 3.0, 1.0] and the
		// offset {0.5, 0} becomes [0.5, 0.0, 0.0], with 1 and 0 filling the third axis.
		const std::vector< SourceCase > cases{
			{"plain", {"stone", 0, 0, {1.0F, 1.0F}, {0.0F, 0.0F}, false}, false, R"({"Name": "stone"})"},
			{"every field", {"stone", 2, 1, {2.0F, 3.0F}, {0.5F, 0.0F}, true}, true,
				R"({"Name": "stone", "SourceChannel": 2, "Channel": 1, "UVW": [2.0, 3.0, 1.0], "UVWOffset": [0.5, 0.0, 0.0], "FlipNormalMapY": true, "EnableAlpha": true})"},
		};

		for ( const auto & testCase : cases )
		{
			// Each case needs its own material, since a second albedo would be refused.
			StandardResource material{Tests::FakeServiceProvider::instance(), "Declared"};

			ASSERT_TRUE(material.declareSource("Albedo", ComponentType::Albedo, testCase.source, Json::Value{Json::objectValue}, testCase.enableAlpha)) << testCase.label;
			EXPECT_EQ(material.sourcesDescription()["Albedo"]["Type"].asString(), "Texture") << testCase.label;
			// Both sides go through the same writer. JsonCpp keeps object members sorted by key,
			// so the key order in the expected text is free.
			EXPECT_EQ(Base::FastJSON::stringify(material.sourcesDescription()["Albedo"]["Data"]), Base::FastJSON::stringify(Tests::parseJSON(testCase.data))) << testCase.label;
		}

		/* The setters put their number beside "Type" and "Data". */
		StandardResource material{Tests::FakeServiceProvider::instance(), "Declared"};
		ASSERT_TRUE(material.setRoughnessComponent(TextureSource{"rough"}, 0.7F));
		// Reusing the image "rough" is accepted: a declaration is refused for a component already
		// set, not for a repeated image.
		ASSERT_TRUE(material.setHeightComponent(TextureSource{"rough"}, 0.05F));
		ASSERT_TRUE(material.setTextureSet("Rock"));
		EXPECT_FLOAT_EQ(material.sourcesDescription()["Roughness"]["Value"].asFloat(), 0.7F);
		EXPECT_FLOAT_EQ(material.sourcesDescription()["Height"]["Scale"].asFloat(), 0.05F);
		EXPECT_EQ(material.sourcesDescription()["TextureSet"].asString(), "Rock");
	}

	// No fixture is used: refusals happen when a source is declared, before an image or a renderer
	// is needed.
	TEST(StandardSourceDeclarationTest, RefusedSourcesDeclareNothing)
	{
		constexpr auto nan = std::numeric_limits< float >::quiet_NaN();
		constexpr auto infinity = std::numeric_limits< float >::infinity();

		StandardResource material{Tests::FakeServiceProvider::instance(), "Refusing"};
		// The precondition of the "albedo twice" case, and the one declaration that must survive
		// all the refusals.
		ASSERT_TRUE(material.setAlbedoComponent(TextureSource{"stone"}, false));

		struct RefusalCase
		{
			const char * label;
			// The lambdas hold the material by reference and act on it when called, so it must be
			// declared before the table. All the cases share it, so anything wrongly kept by one
			// shows in the final list of members.
			std::function< bool () > declare;
			const char * error;
		};

		// Null is stricter here than in the texture set cases: the loop then requires that no
		// error at all is logged, so an infinite amount is refused silently.
		const std::vector< RefusalCase > cases{
			{"no name", [&] { return material.setNormalComponent(TextureSource{}, 1.0F); }, "Material 'Refusing': the Normal source has no image name !"},
			{"non-finite scale", [&] { return material.setNormalComponent({"bumps", 0, 0, {nan, 1.0F}, {0.0F, 0.0F}, false}, 1.0F); }, "Material 'Refusing': the Normal source has a non-finite UV scale or offset !"},
			{"non-finite offset", [&] { return material.setNormalComponent({"bumps", 0, 0, {1.0F, 1.0F}, {0.0F, infinity}, false}, 1.0F); }, "Material 'Refusing': the Normal source has a non-finite UV scale or offset !"},
			{"albedo twice", [&] { return material.setAlbedoComponent(TextureSource{"other"}, true); }, "Material 'Refusing': its Albedo component is already set !"},
			{"infinite amount", [&] { return material.setOpacityComponent(TextureSource{"mask"}, infinity); }, nullptr},
			{"empty set name", [&] { return material.setTextureSet(""); }, "Material 'Refusing': an empty texture set name is refused !"},
		};

		for ( const auto & testCase : cases )
		{
			Tests::TraceCapture traces;

			EXPECT_FALSE(testCase.declare()) << testCase.label;
			EXPECT_EQ(countStarting(traces, Severity::Error), testCase.error != nullptr ? 1U : 0U) << testCase.label;

			if ( testCase.error != nullptr )
			{
				EXPECT_EQ(traces.count(Severity::Error, StandardResource::ClassId, testCase.error), 1U) << testCase.label;
			}
		}

		/* Only the first albedo stands. */
		EXPECT_EQ(material.sourcesDescription().getMemberNames(), std::vector< std::string >{"Albedo"});
		EXPECT_EQ(material.sourcesDescription()["Albedo"]["Data"]["Name"].asString(), "stone");

		/* A channel already taken by a component refuses its source too. */
		StandardResource built{Tests::FakeServiceProvider::instance(), "Built"};
		// This sets a component from a plain value, without a source. The source declared next
		// must still be refused, so the check covers built components as well as recorded sources.
		ASSERT_TRUE(built.setRoughnessComponent(0.5F));
		Tests::TraceCapture traces;
		EXPECT_FALSE(built.setRoughnessComponent(TextureSource{"rough"}, 0.5F));
		EXPECT_EQ(traces.count(Severity::Error, StandardResource::ClassId, "Material 'Built': its Roughness component is already set !"), 1U);
	}

	TEST_F(StandardPlanningTest, DeclaredSourcesBecomeLinkedComponentsWhenTheLoadFinishes)
	{
		const auto material = this->coded("Importer");
		ASSERT_TRUE(material->setAlbedoComponent(TextureSource{"stone"}, false));
		ASSERT_TRUE(material->setRoughnessComponent(TextureSource{"rough", 1}, 0.7F));
		ASSERT_TRUE(material->setMetalnessComponent(TextureSource{"steel"}, 0.25F));
		EXPECT_EQ(material->component(ComponentType::Albedo), nullptr) << "nothing is resolved before the load finishes";

		Tests::TraceCapture traces;
		// This ends the declarations and starts the planning and loading of the recorded sources.
		// Components exist only after it, so the test waits before reading them.
		ASSERT_TRUE(material->setManualLoadSuccess(true));
		ASSERT_TRUE(Tests::eventually([&material] { return finished(*material); }));

		ASSERT_EQ(material->status(), Status::Loaded);
		EXPECT_TRUE(material->isFlagEnabled(IsCreated));
		// The recorded sources are dropped once turned into components, while the amounts given
		// with them remain as material properties.
		EXPECT_TRUE(material->sourcesDescription().empty());
		EXPECT_FLOAT_EQ(material->property(StandardResource::Roughness), 0.7F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::Metalness), 0.25F);
		/* The roughness and metalness sources are sampled alike: they are planned into one packed data texture. */
		EXPECT_EQ(material->getSharedUniformBufferIdentifier(), "MaterialStandardResource2Textures");

		for ( const auto type : {ComponentType::Albedo, ComponentType::Roughness, ComponentType::Metalness} )
		{
			// The assertions on the pointer come before its use, and the one on the kind is what
			// the casts after the loop rely on.
			const auto * component = material->component(type);
			ASSERT_NE(component, nullptr) << to_cstring(type);
			EXPECT_EQ(component->type(), Component::Kind::Texture) << to_cstring(type);
			EXPECT_TRUE(component->texture()->isCreated()) << to_cstring(type);
		}

		// The static casts do no check at run time. They are valid because the loop has just found
		// a component for both types and compared its kind with Texture.
		const auto & roughness = static_cast< const Component::Texture & >(*material->component(ComponentType::Roughness));
		const auto & metalness = static_cast< const Component::Texture & >(*material->component(ComponentType::Metalness));
		EXPECT_TRUE(roughness.textureResource()->name().starts_with("Packed/Data/")) << roughness.textureResource()->name();
		EXPECT_EQ(roughness.textureResource(), metalness.textureResource());
		// The channel now refers to the packed texture, not to the source image: metalness was
		// declared without a channel, so on channel 0, yet it reads blue here.
		EXPECT_EQ(roughness.sourceChannel(), Component::Texture::Channel::Green);
		EXPECT_EQ(metalness.sourceChannel(), Component::Texture::Channel::Blue);
		EXPECT_EQ(countStarting(traces, Severity::Error), 0U);

		/* A source the planning cannot resolve fails the load with its map's message. */
		const auto unresolved = this->coded("Unresolved");
		// A name starting with "Packed/" is taken as already packed, and no planning has made this
		// one, so nothing can provide it.
		ASSERT_TRUE(unresolved->setAlbedoComponent(TextureSource{"Packed/Albedo/unmade"}, false));
		Tests::TraceCapture failure;
		// The failure shows twice: in the returned false and in the final status, which is still
		// waited for before it is read.
		EXPECT_FALSE(unresolved->setManualLoadSuccess(true));
		ASSERT_TRUE(Tests::eventually([&unresolved] { return finished(*unresolved); }));
		EXPECT_EQ(unresolved->status(), Status::Failed);
		EXPECT_EQ(failure.count(Severity::Error, StandardResource::ClassId, "Material 'Unresolved': unable to resolve its Albedo source !"), 1U);
	}
}
