/*
 * Loads standard materials from JSON descriptions, then checks their status, properties, bindings
 * and traced messages. The fixture makes a small store of pictures, starts a resource manager on a
 * real window-less renderer, and gives the tests a load helper that parses a text, starts the load
 * and polls until it ends as loaded or failed. Tests that judge messages open a trace capture
 * before that call, so what the load reports falls inside it. One test builds its materials with
 * the setters instead, and the last one calls the static key checker on parsed documents without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/TexturePacker.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Status = Resources::Status;

		/*
		 * Materials read from descriptions over an "Images" store whose maps ImageMagick made, created on a started
		 * window-less renderer (validation on) that the store's resource manager serves.
		 */
		class StandardDescriptionTest : public ::testing::Test
		{
			protected:

				// The order matters: the pictures are written first, then the containers that read
				// them are declared, and the renderer is handed to the manager last, before a test
				// loads any material.
				void
				SetUp () override
				{
					OVALIS_REQUIRE_TOOL("convert");
					ASSERT_TRUE(m_renderer.start());
					ASSERT_TRUE(m_environment.servicesUp());

					// The containers declared below read this same "Images" store, and the folder
					// must exist before the tool can write into it.
					const auto images = m_environment.dataStores() / "Images";
					std::filesystem::create_directories(images);
					// Three flat pictures are enough because no test here looks at pixels.
					// Descriptions refer to them without the extension ("brick", "bumps",
					// "steel"). Having three different files lets a test ask for three distinct
					// textures.
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:#c08040", (images / "brick.png").string()}), 0);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:gray50", (images / "bumps.png").string()}), 0);
					ASSERT_EQ(Tests::runTool({"convert", "-size", "4x4", "xc:gray20", (images / "steel.png").string()}), 0);

					// Both containers read the same store: one holds the pictures as images, the
					// other as 2D textures, which is what the material components link to.
					m_environment.start([] (Resources::Manager & resources) {
						resources.declareContainer< ImageResource >("Image manager", "Images");
						resources.declareContainer< TextureResource::Texture2D >("Texture 2D manager", "Images");
					});
					// The manager gets a bare pointer and the harness keeps the ownership, so the
					// pointer has to be withdrawn before the renderer goes away.
					m_environment.manager().setGraphicsRenderer(&m_renderer.renderer());
				}

				// Undoes the setup in reverse: the manager forgets the renderer first, then the
				// resource services stop.
				void
				TearDown () override
				{
					m_environment.manager().setGraphicsRenderer(nullptr);
					m_environment.stop();
				}

				/** @brief Loads a description and waits for the end of its load. */
				std::shared_ptr< StandardResource >
				load (const std::string & name, const std::string & description)
				{
					// The material is built directly instead of being asked from a container, so a
					// name used twice gives two separate objects. The number cases rely on this,
					// as they all load under the name "numbers".
					auto material = std::make_shared< StandardResource >(m_environment.manager(), name);
					// The returned value is dropped on purpose: several tests expect a failure,
					// and the final status is what they judge.
					static_cast< void >(material->load(Tests::parseJSON(description)));

					// Both end states stop the wait, so a refused description returns as soon as
					// it fails. The check is an EXPECT because a function returning a value cannot
					// use the fatal ASSERT macros; after a timeout the failure is recorded and the
					// caller still gets a material it can dereference.
					EXPECT_TRUE(Tests::eventually([&material] { return material->status() == Status::Loaded || material->status() == Status::Failed; })) << name;

					return material;
				}

				// Declared before the environment, hence destroyed after it: the renderer outlives
				// the resource manager that was given its address.
				Tests::RendererHarness m_renderer{{"--window-less"}};
				Tests::ResourcesEnvironment m_environment;
		};
	}

	// Each hostile description must end as failed, not created, and with its own messages. A good
	// material loaded before them and another loaded after them show that the failures stay local
	// to their material.
	TEST_F(StandardDescriptionTest, HostileDescriptionsFailWithTheirMessageAndTheOthersLoad)
	{
		struct HostileCase
		{
			// Also the name of the material. Several expected messages quote it ("in PBR material
			// 'no albedo' resource"), so changing a label means changing its messages too.
			const char * label;
			const char * description;
			// Each of these must appear within some trace; other traces are tolerated. The flag
			// that is not a boolean expects two: one about the key itself and one about the
			// component that was being parsed.
			std::vector< std::string > errors;
		};

		// Only a member, without the enclosing braces, so that it can be joined with others: "{" +
		// albedo + "}" is the smallest description that loads.
		const std::string albedo{R"("Albedo": {"Type": "Color", "Data": [1, 1, 1]})"};
		// The "albedo of a value" case fixes a rule that is easy to miss: "Diffuse" is a valid
		// colour there, yet the load fails, because an "Albedo" key that is present but unusable
		// is not replaced by "Diffuse".
		const std::vector< HostileCase > cases{
			{"component not an object", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Roughness": 3})",
				{"The component 'Roughness' JSON structure is not an object !"}},
			{"no type", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Metalness": {"Data": 1}})",
				{"The key 'Type' from component 'Metalness' JSON structure is not present or not a string !"}},
			{"unknown type on the albedo", R"({"Albedo": {"Type": "Paint", "Data": [1, 1, 1]}})",
				{"The albedo component (mandatory) is not present or invalid in PBR material 'unknown type on the albedo' resource JSON file ! Tried both 'Albedo' and 'Diffuse' keys."}},
			{"no albedo", R"({"Roughness": {"Type": "Value", "Data": 0.5}})",
				{"The albedo component (mandatory) is not present or invalid in PBR material 'no albedo' resource JSON file ! Tried both 'Albedo' and 'Diffuse' keys."}},
			{"albedo of a value", R"({"Albedo": {"Type": "Value", "Data": 0.5}, "Diffuse": {"Type": "Color", "Data": [1, 1, 1]}})",
				{"The albedo component (mandatory) is not present or invalid in PBR material 'albedo of a value' resource JSON file ! Tried both 'Albedo' and 'Diffuse' keys."}},
			{"texture without a name", R"({"Albedo": {"Type": "Texture", "Data": {"Image": "brick"}}})", {"There is no 'Name' key in Json structure !"}},
			{"unmade packed name", R"({"Albedo": {"Type": "Texture", "Data": {"Name": "Packed/Stone/0"}}})", {"The packed or GPU texture 'Packed/Stone/0' was not created by its material !"}},
			{"flip not a boolean", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Normal": {"Type": "Texture", "Data": {"Name": "bumps", "FlipNormalMapY": "yes"}}})",
				{"The key 'FlipNormalMapY' in Json structure must be a boolean !", "Error while parsing the normal component for PBR material 'flip not a boolean' resource from JSON file !"}},
			{"specular of a colour", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Roughness": {"Type": "Value", "Data": 0.4}, "Specular": {"Type": "Color", "Data": [1, 1, 1]}})",
				{"The 'Specular' component only takes the type 'Value' (KHR_materials_specular's factor) !"}},
			{"value refused by its layer", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Normal": {"Type": "Value", "Data": 1}})",
				{"Invalid filling type for PBR material 'value refused by its layer' resource normal component !"}},
		};

		// Loaded before the loop but checked after it, so the checks would also see damage done by
		// the failed loads in between.
		const auto good = this->load("good", "{" + albedo + R"(, "Normal": {"Type": "Texture", "Data": {"Name": "bumps"}}})");

		for ( const auto & testCase : cases )
		{
			// One capture per case, so a message traced by an earlier description cannot satisfy
			// the expectation of a later one.
			Tests::TraceCapture traces;
			const auto material = this->load(testCase.label, testCase.description);

			EXPECT_EQ(material->status(), Status::Failed) << testCase.label;
			EXPECT_FALSE(material->isFlagEnabled(IsCreated)) << testCase.label;

			for ( const auto & error : testCase.errors )
			{
				EXPECT_TRUE(traces.anyContains(error)) << testCase.label << ": " << error;
			}
		}

		EXPECT_EQ(good->status(), Status::Loaded);
		EXPECT_TRUE(good->isFlagEnabled(IsCreated));
		// The identifier carries the number of textures: the colour albedo adds none and the
		// normal map adds one.
		EXPECT_EQ(good->getSharedUniformBufferIdentifier(), "MaterialStandardResource1Textures");

		/* Another material after the hostile ones loads too. */
		EXPECT_EQ(this->load("after", "{" + albedo + "}")->status(), Status::Loaded);
	}

	/* A component of one unusable value is told with the material and its key, and its default used: the material loads. */
	TEST_F(StandardDescriptionTest, AComponentOfOneWrongValueIsToldAndItsDefaultUsed)
	{
		const struct
		{
			// The material's name as well, quoted inside the expected warning.
			const char * label;
			const char * description;
			const char * warning;
		} cases[]{
			{"grey", R"({"Albedo": {"Type": "Color", "Data": 1}})",
				"The key 'Albedo/Data' of the material 'grey' must be an array of three or four finite numbers ! Using the middle grey ([0.5, 0.5, 0.5, 1])."},
			{"short colour", R"({"Albedo": {"Type": "Color", "Data": [1, 0.5]}})",
				"The key 'Albedo/Data' of the material 'short colour' must be an array of three or four finite numbers ! Using the middle grey ([0.5, 0.5, 0.5, 1])."},
			{"rough", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Roughness": {"Type": "Value", "Data": "rough"}})",
				"The key 'Roughness/Data' of the material 'rough' must be a finite number ! Using the material's default: no 'Roughness' component."},
			{"metal", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Metalness": {"Type": "Value", "Data": [1]}})",
				"The key 'Metalness/Data' of the material 'metal' must be a finite number ! Using the material's default: no 'Metalness' component."},
		};

		for ( const auto & testCase : cases )
		{
			Tests::TraceCapture traces;
			const auto material = this->load(testCase.label, testCase.description);

			EXPECT_EQ(material->status(), Status::Loaded) << testCase.label;
			// Exactly one warning with the full text is required, so reporting the same key twice
			// would fail here, unlike the looser containment check used for the hostile
			// descriptions.
			EXPECT_EQ(traces.count(Base::Severity::Warning, StandardResource::ClassId, testCase.warning), 1U) << testCase.label;
			EXPECT_EQ(traces.countStarting(Base::Severity::Error, StandardResource::ClassId, ""), 0U) << testCase.label;
			/* No dump of the description, no address. */
			EXPECT_FALSE(traces.anyContains("Data : ")) << testCase.label;
			EXPECT_FALSE(traces.anyContains("(0x")) << testCase.label;
		}

		/* A colour beside a component that holds too few numbers names its key and its material. */
		Tests::TraceCapture traces;
		const auto specular = this->load("shiny", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Roughness": {"Type": "Value", "Data": 0.4}, "Specular": {"Type": "Value", "Data": 0.5, "Color": [1]}})");
		EXPECT_TRUE(traces.anyContains("Json value is not an array or invalid ! (the key 'Specular/Color' of the material 'shiny')"));
	}

	// Checks the values that reach the material's properties: what the description gives, what is
	// derived from it, the defaults, and the limits applied to numbers out of range.
	TEST_F(StandardDescriptionTest, TheDescriptionsNumbersHold)
	{
		struct NumberCase
		{
			const char * description;
			// Position in the material's flat list of floats. A property of several numbers takes
			// consecutive places, so AlbedoColor + 1 is the green part and ParallaxHandover + 1
			// the second distance.
			size_t index;
			float expected;
		};

		// Some expectations are computed. A "Specular" of 0.8 without a "Roughness" gives a
		// roughness of 1 - 0.8 = 0.2. An "IOR" of 5 is limited to 3, 100 parallax iterations to 64
		// and a threshold of 1.7 to 1. A handover of [5, 2] has its second number raised to the
		// first, giving 5, while -1 becomes 0. An "IOR" that is text falls back to 1.5, as does
		// 1e39, since a float ends near 3.4e38.
		const std::vector< NumberCase > cases{
			{R"({"Albedo": {"Type": "Color", "Data": [1, 0.5, 0.25]}})", StandardResource::Roughness, 0.5F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 0.5, 0.25]}})", StandardResource::Metalness, 0.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 0.5, 0.25]}})", StandardResource::AlbedoColor + 1, 0.5F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Specular": {"Type": "Value", "Data": 0.8}})", StandardResource::Roughness, 0.2F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Specular": {"Type": "Value", "Data": 0.8}})", StandardResource::SpecularFactor, 0.8F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "IOR": 5})", StandardResource::RefractionIOR, 3.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "IOR": "glass"})", StandardResource::RefractionIOR, 1.5F},
			/* Beyond the float range is not a number: the defaults, never infinity. */
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "IOR": 1e39})", StandardResource::RefractionIOR, 1.5F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "EmissiveStrength": 1e39})", StandardResource::EmissiveStrength, 1.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "AutoIlluminationColor": {"Type": "Color", "Data": [1, 0, 0], "Amount": 1e39}})", StandardResource::AutoIlluminationAmount, 0.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Subsurface": {"Type": "Value", "Data": 0.5, "Radius": 1e39}})", StandardResource::SubsurfaceRadius, 1.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Height": {"Type": "Texture", "Data": {"Name": "bumps"}, "ParallaxIterations": 100}})", StandardResource::ParallaxParameters, 64.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Height": {"Type": "Texture", "Data": {"Name": "bumps"}, "ParallaxHandover": [5, 2]}})", StandardResource::ParallaxHandover + 1, 5.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Height": {"Type": "Texture", "Data": {"Name": "bumps"}, "ParallaxHandover": [-1, 3]}})", StandardResource::ParallaxHandover, 0.0F},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Opacity": {"Type": "Texture", "Data": {"Name": "bumps"}, "AlphaThreshold": 1.7}})", StandardResource::AlphaThreshold, 1.0F},
		};

		for ( const auto & testCase : cases )
		{
			const auto material = this->load("numbers", testCase.description);

			// Fatal, because the properties of a material that did not load would say nothing. The
			// description is the message, as the cases share one name.
			ASSERT_EQ(material->status(), Status::Loaded) << testCase.description;
			EXPECT_FLOAT_EQ(material->property(testCase.index), testCase.expected) << testCase.description;
		}

		/* "Albedo" alone: value components, no texture to wait for. */
		const auto plain = this->load("plain", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}})");
		EXPECT_EQ(plain->pendingDependencyCount(), 0U);
		EXPECT_EQ(plain->component(ComponentType::Roughness)->type(), Component::Kind::Value);
		EXPECT_EQ(plain->component(ComponentType::Metalness)->type(), Component::Kind::Value);
		EXPECT_FALSE(plain->isFlagEnabled(TextureEnabled));

		/* The opacity map with a threshold tests alpha and does not blend; without one it blends normally. */
		const auto cut = this->load("cut", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Opacity": {"Type": "Texture", "Data": {"Name": "bumps"}, "AlphaThreshold": 1.7}})");
		EXPECT_TRUE(cut->isFlagEnabled(AlphaTestEnabled));
		EXPECT_EQ(cut->blendingMode(), BlendingMode::None);
		const auto blended = this->load("blended", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "Opacity": {"Type": "Texture", "Data": {"Name": "bumps"}}})");
		EXPECT_FALSE(blended->isFlagEnabled(AlphaTestEnabled));
		EXPECT_EQ(blended->blendingMode(), BlendingMode::Normal);

		Tests::TraceCapture traces;
		const auto face = this->load("face", R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1]}, "LightFace": 1})");
		EXPECT_EQ(face->status(), Status::Loaded);
		// The number 1 is not taken for true: the key is ignored with one warning, the property
		// stays at 0 and the material still loads.
		EXPECT_FLOAT_EQ(face->property(StandardResource::LightFaceParameters), 0.0F);
		EXPECT_EQ(traces.count(Severity::Warning, StandardResource::ClassId, "The key 'LightFace' of material 'face' is not a boolean, ignored !"), 1U);
	}

	// Checks how components share textures: two components reading the same picture in the same
	// colour space use one binding, while distinct pictures get a binding each, numbered from 1.
	TEST_F(StandardDescriptionTest, MapsGetOneBindingEachInChannelOrder)
	{
		/* Separate maps: the packer would merge the data maps into one texture. */
		ASSERT_TRUE(m_environment.settings().setValue(TexturePacker::PackingKey, false));

		const auto material = this->load("maps", R"({
			"Albedo": {"Type": "Texture", "Data": {"Name": "brick"}},
			"Roughness": {"Type": "Texture", "Data": {"Name": "bumps", "SourceChannel": 1}, "Value": 0.75},
			"Metalness": {"Type": "Texture", "Data": {"Name": "bumps", "SourceChannel": 2}}})");

		ASSERT_EQ(material->status(), Status::Loaded);
		/* The same image as roughness and metalness data is one texture; the albedo is its sRGB variant. */
		EXPECT_EQ(material->getSharedUniformBufferIdentifier(), "MaterialStandardResource2Textures");
		// The "Value" beside a texture is kept as the property, next to the map.
		EXPECT_FLOAT_EQ(material->property(StandardResource::Roughness), 0.75F);

		const auto usages = material->textureUsages();
		// There is one usage per mapped component, not per texture: three usages for two textures.
		// Roughness and metalness therefore both report binding 2.
		ASSERT_EQ(usages.size(), 3U);
		EXPECT_EQ(usages[0].type, ComponentType::Albedo);
		EXPECT_EQ(usages[0].binding, 1U);
		EXPECT_EQ(usages[0].resource->name(), "brick#sRGB");
		EXPECT_EQ(usages[1].binding, 2U);
		EXPECT_EQ(usages[2].binding, 2U);
		ASSERT_NE(material->descriptorSetLayout(), nullptr);
		// Two texture bindings and one more: the textures start at 1, so binding 0 is not one of
		// theirs.
		EXPECT_EQ(material->descriptorSetLayout()->bindings().size(), 3U);

		/* Three distinct maps: three bindings, in channel order. */
		const auto three = this->load("three", R"({
			"Albedo": {"Type": "Texture", "Data": {"Name": "brick"}},
			"Roughness": {"Type": "Texture", "Data": {"Name": "bumps"}},
			"Metalness": {"Type": "Texture", "Data": {"Name": "steel"}}})");
		ASSERT_EQ(three->status(), Status::Loaded);
		EXPECT_EQ(three->getSharedUniformBufferIdentifier(), "MaterialStandardResource3Textures");
		const auto threeUsages = three->textureUsages();
		ASSERT_EQ(threeUsages.size(), 3U);
		EXPECT_EQ(threeUsages[0].type, ComponentType::Albedo);
		EXPECT_EQ(threeUsages[1].type, ComponentType::Roughness);
		EXPECT_EQ(threeUsages[2].type, ComponentType::Metalness);

		for ( uint32_t index = 0; index < 3; ++index )
		{
			EXPECT_EQ(threeUsages[index].binding, index + 1);
		}

		// The slots come from the first material, whose roughness and metalness read channels 1
		// and 2 of the same picture. The slot numbers are 0, 2 and 3, so a slot number must not be
		// taken for an index into this list.
		std::vector< RTTextureSlot > slots;
		material->collectRTTextures(slots);
		ASSERT_EQ(slots.size(), 3U);
		EXPECT_EQ(slots[0].slot, 0U);
		EXPECT_EQ(slots[1].slot, 2U);
		EXPECT_EQ(slots[1].sourceChannel, 1U);
		EXPECT_EQ(slots[2].slot, 3U);
		EXPECT_EQ(slots[2].sourceChannel, 2U);
	}

	// Uses the setters directly. A refused setter must leave no component behind, and the material
	// must stay usable for the calls that follow.
	TEST_F(StandardDescriptionTest, TextureSettersCheckTheColourSpaceAndDropAnUnlinkedComponent)
	{
		auto * textures = m_environment.manager().container< TextureResource::Texture2D >();
		ASSERT_NE(textures, nullptr);
		// The first flag of the usage asks for the sRGB variant, which has its own name,
		// "brick#sRGB". The roughness setter below refuses it for that reason.
		const auto albedoMap = TextureResource::getStoreTexture(*textures, "brick", TextureResource::Usage{true, false, false, false}, true);

		/* A texture that cannot be waited for (it failed) fails the material and leaves no component to bind unloaded. */
		{
			const auto failed = std::make_shared< TextureResource::Texture2D >(m_environment.manager(), "failed");
			ASSERT_TRUE(failed->abandonLoading());
			auto unlinked = std::make_shared< StandardResource >(m_environment.manager(), "unlinked");
			// Opens the manual construction of the material; the setters come after it, and
			// setManualLoadSuccess() closes it.
			ASSERT_TRUE(unlinked->initializeEnqueuing(true));
			Tests::TraceCapture traces;

			EXPECT_FALSE(unlinked->setMetalnessComponent(failed, 1.0F, Component::Texture::Channel::Blue));
			// The component must be absent as well as refused: if it stayed, the material would go
			// on to bind a texture that never loaded.
			EXPECT_FALSE(unlinked->isComponentPresent(ComponentType::Metalness));
			EXPECT_FALSE(unlinked->isFlagEnabled(TextureEnabled));
			EXPECT_EQ(traces.count(Severity::Error, StandardResource::ClassId, "Unable to link the texture 'failed' dependency to PBR material 'unlinked' for metalness component !"), 1U);
		}

		auto material = std::make_shared< StandardResource >(m_environment.manager(), "coded");
		ASSERT_TRUE(material->initializeEnqueuing(true));

		{
			Tests::TraceCapture traces;
			EXPECT_FALSE(material->setRoughnessComponent(albedoMap, 0.5F, false, Component::Texture::Channel::Red));
			EXPECT_FALSE(material->isComponentPresent(ComponentType::Roughness));
			EXPECT_TRUE(traces.anyContains("The texture 'brick#sRGB' is sRGB, the material variable 'SurfaceRoughness' samples a data (linear) texture !"));
		}

		// Succeeds on the same material that has just refused this texture as roughness, so the
		// refusal did not spoil it.
		EXPECT_TRUE(material->setAlbedoComponent(albedoMap, false));
		EXPECT_TRUE(material->isFlagEnabled(TextureEnabled));
		EXPECT_FALSE(material->setAlbedoComponent(albedoMap, false)) << "the channel is taken";

		// Ending the construction does not mean the material is ready: its albedo texture may
		// still be loading, which is why the status is polled next.
		ASSERT_TRUE(material->setManualLoadSuccess(true));
		ASSERT_TRUE(Tests::eventually([&material] { return material->status() == Status::Loaded || material->status() == Status::Failed; }));
		EXPECT_EQ(material->status(), Status::Loaded);
		EXPECT_TRUE(material->isFlagEnabled(IsCreated));
		// One texture only: neither the refused roughness nor the second albedo was counted.
		EXPECT_EQ(material->getSharedUniformBufferIdentifier(), "MaterialStandardResource1Textures");
	}

	// Damages a valid description at random and loads the result. Success and failure are both
	// accepted; what must not happen is a crash or a load that never ends.
	TEST_F(StandardDescriptionTest, RandomMutationsOfAValidDescriptionNeverCrash)
	{
		const auto valid = Tests::parseJSON(R"({
			"Albedo": {"Type": "Texture", "Data": {"Name": "brick", "UVW": [2, 2, 1], "Channel": 0}, "AlphaThreshold": 0.5},
			"Roughness": {"Type": "Value", "Data": 0.4},
			"Normal": {"Type": "Texture", "Data": {"Name": "bumps", "FlipNormalMapY": true}, "Scale": 1.5},
			"Height": {"Type": "Texture", "Data": {"Name": "bumps"}, "ParallaxIterations": 8, "ParallaxHandover": [1, 2]},
			"Opacity": {"Type": "Texture", "Data": {"Name": "bumps", "SourceChannel": 1}, "Amount": 0.5},
			"Subsurface": {"Type": "Value", "Data": 0.5, "Radius": 2, "Color": [1, 0.5, 0.5]},
			"Transmission": {"Type": "Value", "Data": 0.5, "ScreenSpace": true, "AttenuationColor": [1, 1, 1]},
			"Specular": {"Type": "Value", "Data": 0.8, "Color": [1, 1, 1]},
			"SheenRoughness": {"Type": "Texture", "Data": {"Name": "bumps"}},
			"IOR": 1.4, "EmissiveStrength": 2, "LightFace": false})");
		// The starting point has to load untouched, and through the same conversion to text as the
		// mutants; otherwise their failures could all come from one mistake in it.
		ASSERT_EQ(this->load("valid", Base::FastJSON::stringify(valid))->status(), Status::Loaded);

		// Chosen to be wrong in type, range or shape: null, a negative number, numbers beyond a
		// float on both sides, 2^32 (one more than a uint32_t holds), a packed name that no
		// material made, empty containers, a mixed array, and objects that look like a component
		// or a texture.
		const std::vector< Json::Value > replacements{
			Json::Value{}, Json::Value{true}, Json::Value{-1}, Json::Value{1e39}, Json::Value{-1e39}, Json::Value{4294967296.0},
			Json::Value{"Texture"}, Json::Value{"Packed/x"}, Json::Value{Json::arrayValue}, Json::Value{Json::objectValue}, Tests::parseJSON("[1, \"x\"]"),
			Tests::parseJSON(R"({"Type": "Automatic"})"), Tests::parseJSON(R"({"Type": "AlphaChannelAsValue", "Data": 1})"), Tests::parseJSON(R"({"Name": "bumps"})")};

		// The seed is fixed and the standard defines this generator's sequence, so a mutant that
		// fails can be found again under the same number.
		std::mt19937 random{0x0FA1B2C3U};
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{8};
		int loads = 0;

		// Stops at 150 loads or once the time is up, whichever comes first. The clock is read
		// between loads only, so the last one may end past the deadline. The counter lives outside
		// the loop because the final check needs it.
		for ( ; loads < 150 && std::chrono::steady_clock::now() < deadline; ++loads )
		{
			auto mutated = valid;

			/* One to three changes: a member replaced or removed, anywhere down the tree. */
			for ( int change = static_cast< int >(random() % 3); change >= 0; --change )
			{
				// Each change walks down again from the root, so it sees the earlier changes and
				// can step into an object that one of them inserted.
				Json::Value * node = &mutated;

				while ( true )
				{
					const auto members = node->isObject() ? node->getMemberNames() : std::vector< std::string >{};

					// Reached when an empty object inserted by an earlier change is entered.
					// Without this stop the modulo below would divide by zero; the change is then
					// simply lost.
					if ( members.empty() )
					{
						break;
					}

					auto & child = (*node)[members[random() % members.size()]];

					// A value that is not an object ends the walk, and an array counts as one
					// value. An object ends it one time in three and is entered otherwise, so
					// whole components get replaced as well as single values.
					if ( !child.isObject() || random() % 3 == 0 )
					{
						if ( random() % 4 == 0 )
						{
							// The name is drawn again, so the member removed may be a sibling of
							// the child. The child's reference must not be used after this, as the
							// removal may have destroyed it; the break below ensures that.
							node->removeMember(members[random() % members.size()]);
						}
						else
						{
							child = replacements[random() % replacements.size()];
						}

						break;
					}

					node = &child;
				}
			}

			const auto material = this->load("mutant" + std::to_string(loads), Base::FastJSON::stringify(mutated));
			// Fails only when the wait in load() ran out, since either end state is accepted.
			EXPECT_TRUE(material->status() == Status::Loaded || material->status() == Status::Failed);
		}

		// Guards against a run so slow that the deadline leaves the test with almost nothing
		// tried.
		EXPECT_GE(loads, 20) << "too few descriptions tried in the time";
	}

	/* The keys of a description that the reader does not know, at each level it nests (a component, a texture's
	 * description), with the key each is close to; what the reader reads is never named. */
	TEST(StandardDescriptionKeysTest, TheUnknownKeysOfADescriptionAreNamedByTheirPath)
	{
		struct Case
		{
			const char * description;
			// Pairs of the path of an unknown key and the known key closest to it, the second
			// being empty when none is close: "Roughnes" gives "Roughness", "Frobnicate" gives
			// nothing.
			std::vector< std::pair< std::string, std::string > > unknown;
		};

		// The first description gathers the keys the reader knows and expects no report, so a key
		// newly read by the material belongs there too. The misspelt "FlipNormalMapy" shows that
		// upper and lower case are told apart.
		const std::vector< Case > cases{
			{R"({"Albedo": {"Type": "Texture", "Data": {"Name": "brick", "FlipNormalMapY": false, "Channel": 0, "SourceChannel": 1, "UVW": [1, 1, 1],
					"UVWOffset": [0, 0, 0], "EnableAlpha": true}, "AlphaThreshold": 0.5},
				"Roughness": {"Type": "Texture", "Data": {"Name": "steel"}, "Value": 0.5}, "Specular": {"Type": "Value", "Data": 0.5, "Color": [1, 1, 1]},
				"Metalness": {"Type": "Value", "Data": 0}, "Normal": {"Type": "Texture", "Data": {"Name": "bumps"}, "Scale": 1},
				"Height": {"Type": "Texture", "Data": {"Name": "bumps"}, "Scale": 0.02, "ParallaxIterations": 8, "ParallaxHandover": [1, 2]},
				"Reflection": {"Type": "Automatic", "IBLIntensity": 1, "Amount": 1}, "Refraction": {"Type": "Automatic", "IOR": 1.5, "Amount": 1},
				"AutoIlluminationColor": {"Type": "Color", "Data": [1, 1, 1, 1], "Amount": 1}, "Opacity": {"Type": "Value", "Data": 1, "Amount": 1, "AlphaThreshold": 0.5},
				"AmbientOcclusion": {"Type": "Texture", "Data": {"Name": "steel"}, "Amount": 1}, "ReflectivityMap": {"Type": "Texture", "Data": {"Name": "steel"}},
				"ClearCoat": {"Type": "Value", "Data": 1, "Roughness": 0.1}, "Subsurface": {"Type": "Value", "Data": 1, "Radius": 1, "Color": [1, 0, 0]},
				"SubsurfaceThickness": {"Type": "Texture", "Data": {"Name": "steel"}}, "Sheen": {"Type": "Color", "Data": [1, 1, 1, 1], "Roughness": 0.5},
				"Anisotropy": {"Type": "Value", "Data": 0.5, "Rotation": 0},
				"Transmission": {"Type": "Value", "Data": 1, "AttenuationColor": [1, 1, 1], "AttenuationDistance": 1, "Thickness": 1, "ScreenSpace": true},
				"Iridescence": {"Type": "Value", "Data": 1, "IOR": 1.3, "ThicknessMin": 100, "ThicknessMax": 400},
				"ClearCoatRoughness": {"Type": "Texture", "Data": {"Name": "steel"}}, "ClearCoatNormal": {"Type": "Texture", "Data": {"Name": "bumps"}},
				"SpecularColor": {"Type": "Texture", "Data": {"Name": "steel"}}, "IridescenceThickness": {"Type": "Texture", "Data": {"Name": "steel"}},
				"VolumeThickness": {"Type": "Texture", "Data": {"Name": "steel"}}, "SheenRoughness": {"Type": "Texture", "Data": {"Name": "steel"}},
				"Dispersion": 0.1, "IOR": 1.5, "EmissiveStrength": 1, "FogResponse": 1, "DoFMask": 1, "AOResponse": 1, "LightFace": true, "TextureSet": "Set"})", {}},
			{R"({"Diffuse": {"Type": "Color", "Data": [1, 1, 1, 1]}, "Specular": {"Type": "Color", "Data": [1, 1, 1, 1], "Shininess": 0.5, "Value": 1}})", {}},
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1, 1]}, "Roughnes": {"Type": "Value", "Data": 0.5}, "Frobnicate": 1})",
				{{"/Data/Frobnicate", ""}, {"/Data/Roughnes", "Roughness"}}},
			{R"({"Albedo": {"Tpye": "Color", "Data": [1, 1, 1, 1]}, "Normal": {"Type": "Texture", "Data": {"Name": "bumps", "FlipNormalMapy": true}, "Scael": 1}})",
				{{"/Data/Albedo/Tpye", "Type"}, {"/Data/Normal/Scael", "Scale"}, {"/Data/Normal/Data/FlipNormalMapy", "FlipNormalMapY"}}},
			/* A key of one component is no key of another. */
			{R"({"Albedo": {"Type": "Color", "Data": [1, 1, 1, 1], "Scale": 2}})", {{"/Data/Albedo/Scale", ""}}},
			/* A value or a colour holds no key; neither does what is no object. */
			{R"({"Albedo": [1, 1, 1], "Roughness": {"Type": "Value", "Data": 0.5}})", {}},
		};

		for ( const auto & [description, unknown] : cases )
		{
			const auto document = Base::FastJSON::getRootFromString(description, 16, false);
			ASSERT_TRUE(document.has_value()) << description;

			std::vector< Base::FastJSON::UnknownMember > found;
			// The given prefix starts every reported path, which is why the expected ones begin
			// with "/Data". The call needs no material, renderer or store, hence a plain test
			// without the fixture.
			StandardResource::appendUnknownKeys(*document, "/Data", found);

			std::vector< std::pair< std::string, std::string > > got;

			for ( const auto & member : found )
			{
				got.emplace_back(member.path, member.nearest);
			}

			// The order counts too. "Frobnicate" comes before "Roughnes" although it is written
			// after it, and a component's own keys come before those of its nested "Data".
			EXPECT_EQ(got, unknown) << description;
		}
	}
}
