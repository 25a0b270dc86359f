/*
 * Checks how a material's texture component turns its JSON description into a texture and sampling
 * options, and how components take descriptor bindings and print themselves. The fixture tests
 * build a Texture through make() against resource containers that need no renderer, then compare
 * its getters with the messages caught by a TraceCapture. They depend on the image "wall"
 * registered in SetUp(), which every successful look-up by name goes through. The two
 * MaterialComponentTest cases need no image: they build components directly, and the first one
 * passes a running renderer harness to create().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/FastJSON.hpp"
#include "Graphics/ImageResource.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/Component/Texture.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Resources/ResourcesTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TextureDouble.hpp"
#include "Support/TraceCapture.hpp"

namespace Ovl::Graphics::Material::Component
{
	namespace
	{
		using Severity = Base::Severity;

		/** @brief The messages of the components (the textures' own background loads trace under their own tags). */
		size_t
		componentMessages (const Tests::TraceCapture & traces)
		{
			size_t count = 0;

			for ( const auto & entry : traces.entries() )
			{
				// Entries of every severity count here. Comparing the total with a number of
				// expected errors therefore also proves that no extra warning or error came out
				// under this tag.
				count += entry.tag == Texture::TracerTag ? 1 : 0;
			}

			return count;
		}

		/* The image and texture containers over one "Images" store without a renderer: the textures are found, never drawn. */
		class TextureComponentTest : public ::testing::Test
		{
			protected:

				// The order matters: the image file is written before the environment starts, and
				// the containers are declared in the start callback. Only then can the image
				// "wall" be built on the manager and added to its container, which the textures
				// look into by name.
				void
				SetUp () override
				{
					ASSERT_TRUE(m_environment.servicesUp());
					m_environment.writeData("Images/wall.png", "never decoded by these tests");
					m_environment.start([] (Resources::Manager & resources) {
						resources.declareContainer< ImageResource >("Image manager", "Images");
						resources.declareContainer< TextureResource::Texture2D >("Texture 2D manager", "Images");
					});

					/* The image "wall" stays in its creation while the test runs: its textures wait for it, whatever the threads do. */
					m_wallImage = std::make_shared< ImageResource >(m_environment.manager(), "wall");
					// Passing through this call without finishing the load is what keeps the image
					// pending. It has to come before addResource(), so that a texture asking for
					// "wall" meets an image already in creation.
					ASSERT_TRUE(m_wallImage->initializeEnqueuing(true));
					ASSERT_TRUE(m_environment.manager().container< ImageResource >()->addResource(m_wallImage));
				}

				void
				TearDown () override
				{
					// GoogleTest runs TearDown() even when an assertion in SetUp() failed, so the
					// image may not have been built yet.
					if ( m_wallImage != nullptr )
					{
						// Ends the load that SetUp() left open, while the environment is still
						// alive. The result is of no interest here, hence the cast.
						static_cast< void >(m_wallImage->abandonLoading());
					}
				}

				// Builds a component from JSON text. The defaults describe a plain colour texture,
				// so a test passes only what it varies: the filling type, the material variable or
				// the normal map flag. The source channel given is Red, which is what a bad
				// "SourceChannel" key falls back to in the sampling test.
				Texture
				make (const std::string & description, FillingType type = FillingType::Texture, const char * variable = "SurfaceAlbedoColor", bool normalMap = false)
				{
					return Texture{"uAlbedoSampler", variable, Tests::parseJSON(description), type, m_environment.manager(), Texture::Channel::Red, normalMap};
				}

				// Declared before the image on purpose: members are destroyed in reverse order, so
				// the fixture's image pointer is released before the manager it was built with.
				Tests::ResourcesEnvironment m_environment;
				std::shared_ptr< ImageResource > m_wallImage;
		};
	}

	TEST_F(TextureComponentTest, DescriptionsThatNameNoTextureLeaveTheComponentEmpty)
	{
		struct FailureCase
		{
			const char * description;
			FillingType type;
			// Every message expected under the component's tag. The size of the list is checked as
			// well as its texts, so a new message in one of these paths must be added here.
			std::vector< std::string > errors;
		};

		// Most look-up failures trace twice: first the reason, then the "Unable to find" line with
		// the filling type and the name. A description that is malformed before any look-up traces
		// once. For example {"Name": 3} gives one error, while "Packed/Brick/0" gives two.
		const std::vector< FailureCase > cases{
			{R"([1])", FillingType::Texture, {"There is no 'Name' key in Json structure !"}},
			{R"({"Data": "wall"})", FillingType::Texture, {"There is no 'Name' key in Json structure !"}},
			{R"({"Name": 3})", FillingType::Texture, {"The key 'Name' key in Json structure must be a string !"}},
			/* The bad flag ends the construction: no look-up, no "Unable to find". */
			{R"({"Name": "wall", "FlipNormalMapY": "yes"})", FillingType::Texture, {"The key 'FlipNormalMapY' in Json structure must be a boolean !"}},
			{R"({"Name": "Packed/Brick/0"})", FillingType::Texture, {"The packed or GPU texture 'Packed/Brick/0' was not created by its material !", "Unable to find Texture 'Packed/Brick/0' !"}},
			{R"({"Name": "GPUTextures/Brick"})", FillingType::Texture, {"The packed or GPU texture 'GPUTextures/Brick' was not created by its material !", "Unable to find Texture 'GPUTextures/Brick' !"}},
			{R"({"Name": "wall"})", FillingType::Color, {"Invalid texture type !", "Unable to find Color 'wall' !"}},
		};

		for ( const auto & testCase : cases )
		{
			Tests::TraceCapture traces;
			const auto component = this->make(testCase.description, testCase.type);

			// Construction does not throw on a bad description. The component exists, and both
			// getters return null.
			EXPECT_EQ(component.texture(), nullptr) << testCase.description;
			EXPECT_EQ(component.textureResource(), nullptr) << testCase.description;
			EXPECT_EQ(componentMessages(traces), testCase.errors.size()) << testCase.description;

			for ( const auto & error : testCase.errors )
			{
				EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, error), 1U) << testCase.description << ": " << error;
			}
		}
	}

	TEST_F(TextureComponentTest, TheVariableAndTheFlagsChooseTheStoreVariant)
	{
		struct UsageCase
		{
			// The material variable decides between colour and data; the description and the
			// normal map flag decide the rest.
			const char * variable;
			const char * description;
			bool normalMap;
			const char * name;
		};

		// The suffixes after '#' make each usage a separate entry in the store. "wall" read for
		// SurfaceAlbedoColor becomes "wall#sRGB", while SurfaceRoughness gets the bare "wall". For
		// a normal map, "FlipNormalMapY" set to true adds "#flipY" ahead of "#normal"; set to
		// false it adds nothing.
		const std::vector< UsageCase > cases{
			{"SurfaceAlbedoColor", R"({"Name": "wall"})", false, "wall#sRGB"},
			{"SurfaceRoughness", R"({"Name": "wall"})", false, "wall"},
			/* Shorter than "Color" itself: data. */
			{"olor", R"({"Name": "wall"})", false, "wall"},
			{"SurfaceNormalVector", R"({"Name": "wall", "FlipNormalMapY": true})", true, "wall#flipY#normal"},
			{"SurfaceNormalVector", R"({"Name": "wall", "FlipNormalMapY": false})", true, "wall#normal"},
		};

		for ( const auto & testCase : cases )
		{
			const auto component = this->make(testCase.description, FillingType::Texture, testCase.variable, testCase.normalMap);

			// An assertion rather than an expectation, because the next line dereferences the
			// resource.
			ASSERT_NE(component.textureResource(), nullptr) << testCase.variable;
			EXPECT_EQ(component.textureResource()->name(), testCase.name) << testCase.variable;
			EXPECT_EQ(component.texture(), component.textureResource()) << "one object, seen as a texture";
		}

		/* A volume texture is asked of the 3D container, which this provider lacks. */
		Tests::TraceCapture traces;
		// The capture starts after the loop, so both messages belong to this construction: one for
		// the missing container, one for the look-up that failed as a result.
		const auto volume = this->make(R"({"Name": "wall"})", FillingType::VolumeTexture, "SurfaceRoughness");
		EXPECT_EQ(volume.textureResource(), nullptr);
		EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "No Texture3DResource container to find the texture 'wall' !"), 1U);
		EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "Unable to find VolumeTexture 'wall' !"), 1U);
	}

	TEST_F(TextureComponentTest, SamplingOptionsKeepTheirDefaultsAfterABadKey)
	{
		{
			Tests::TraceCapture traces;
			// One description with every sampling key wrong and a good name. "UVW" breaks at index
			// 1, so only x is taken: [2, "x", 4] gives (2, 1, 1), and the valid 4 is not read.
			// "UVWOffset" breaks at index 2 because 1e39 exceeds the float range, so z keeps its
			// default of 0.
			const auto component = this->make(R"({"Name": "wall", "UVW": [2, "x", 4], "UVWOffset": [0.5, 0.25, 1e39], "SourceChannel": 4, "Channel": -1, "EnableAlpha": "yes"})");

			// Bad sampling keys do not cost the component its texture, unlike a bad
			// "FlipNormalMapY", which ends the construction.
			ASSERT_NE(component.texture(), nullptr);
			EXPECT_EQ(component.uvwScale(), (Texture::Vector3{2.0F, 1.0F, 1.0F}));
			EXPECT_EQ(component.uvwOffset(), (Texture::Vector3{0.5F, 0.25F, 0.0F}));
			EXPECT_EQ(component.sourceChannel(), Texture::Channel::Red);
			EXPECT_EQ(component.uvChannel(), 0U);
			EXPECT_FALSE(component.isAlphaEnabled());
			// Opacity follows the alpha flag, which the refused "yes" left off.
			EXPECT_TRUE(component.isOpaque());

			EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "Json array #1 value is not a finite number !"), 1U);
			EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "Json array #2 value is not a finite number !"), 1U);
			// The value 4 is a number, but it lies outside the accepted range of 0 to 3 and takes
			// the same warning as a non-numeric one.
			EXPECT_EQ(traces.count(Severity::Warning, Texture::TracerTag, "The 'SourceChannel' key in Json structure is not numeric (0:R, 1:G, 2:B, 3:A) ! Leaving the component's default source channel ..."), 1U);
			EXPECT_EQ(traces.count(Severity::Warning, Texture::TracerTag, "The 'Channel' key in Json structure is not an unsigned integer ! Leaving UVW channel to 0 ..."), 1U);
			EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "The 'EnableAlpha' key in Json structure is not a boolean !"), 1U);
		}

		Tests::TraceCapture traces;
		// With no array at all nothing is read, and the whole scale stays at 1.
		const auto component = this->make(R"({"Name": "wall", "UVW": "big"})");
		EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "The 'UVW' key must be a numeric value array ! "), 1U);
		EXPECT_EQ(component.uvwScale(), (Texture::Vector3{1.0F, 1.0F, 1.0F}));

		// The same keys with valid values, to show that the defaults above came from the refusals
		// and not from keys being ignored.
		const auto alpha = this->make(R"({"Name": "wall", "SourceChannel": 3, "Channel": 1, "EnableAlpha": true})");
		EXPECT_EQ(alpha.sourceChannel(), Texture::Channel::Alpha);
		EXPECT_EQ(alpha.uvChannel(), 1U);
		EXPECT_FALSE(alpha.isOpaque());
	}

	TEST_F(TextureComponentTest, ColourSpacesMustMatchWhatTheVariableSamples)
	{
		auto * textures = m_environment.manager().container< TextureResource::Texture2D >();
		ASSERT_NE(textures, nullptr);
		// The plain name gives the linear variant and the next line asks for the sRGB one of the
		// same image. The two assertions below confirm that difference, since the table would
		// prove nothing without it.
		const auto linear = textures->getResource("wall", true);
		const auto sRGB = TextureResource::getStoreTexture(*textures, "wall", TextureResource::Usage{true, false, false, false}, true);
		const auto fallback = textures->getResource(Resources::Default, true);
		ASSERT_TRUE(sRGB->isSRGB());
		ASSERT_FALSE(linear->isSRGB());

		struct SpaceCase
		{
			const char * variable;
			std::shared_ptr< TextureResource::Abstract > texture;
			Texture::Channel channel;
			// A refused texture must trace exactly one message, an accepted one none.
			bool accepted;
		};

		// The check works both ways: data read from an sRGB texture is refused, and so is a colour
		// read from a linear one.
		const std::vector< SpaceCase > cases{
			{"SurfaceAlbedoColor", sRGB, Texture::Channel::Red, true},
			{"SurfaceRoughness", linear, Texture::Channel::Green, true},
			{"SurfaceRoughness", sRGB, Texture::Channel::Red, false},
			{"SurfaceAlbedoColor", linear, Texture::Channel::Red, false},
			/* The alpha channel and the default texture suit any variable. */
			{"SurfaceRoughness", sRGB, Texture::Channel::Alpha, true},
			{"SurfaceAlbedoColor", fallback, Texture::Channel::Red, true},
		};

		for ( const auto & testCase : cases )
		{
			Tests::TraceCapture traces;

			EXPECT_EQ(Texture::hasExpectedColorSpace(testCase.variable, testCase.texture, testCase.channel), testCase.accepted) << testCase.variable;
			EXPECT_EQ(componentMessages(traces), testCase.accepted ? 0U : 1U) << testCase.variable;
		}

		Tests::TraceCapture traces;
		EXPECT_FALSE(Texture::hasExpectedColorSpace("SurfaceRoughness", sRGB, Texture::Channel::Red));
		EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "The texture 'wall#sRGB' is sRGB, the material variable 'SurfaceRoughness' samples a data (linear) texture ! Request it with TextureResource::getStoreTexture(), or create it with that colour space."), 1U);
		// A null texture is refused as well, with its own message, so callers need not test the
		// pointer first.
		EXPECT_FALSE(Texture::hasExpectedColorSpace("SurfaceAlbedoColor", nullptr, Texture::Channel::Red));
		EXPECT_EQ(traces.count(Severity::Error, Texture::TracerTag, "No texture resource for the material variable 'SurfaceAlbedoColor' !"), 1U);
	}

	TEST(MaterialComponentTest, CreationTakesABindingEvenWhenItFails)
	{
		Tests::RendererHarness harness{{"--window-less"}};
		// Shared by all the create() calls below. Each texture component stores the current value
		// as its binding point and advances it by one, whatever the outcome.
		uint32_t nextBinding = 1;

		/* A render target that does not exist yet, then no texture at all. */
		Texture target{"uReflectionSampler", "SurfaceReflectionColor", std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr)};
		// The counter goes from 1 to 2 although the creation fails, so the bindings of the
		// components created afterwards do not depend on whether this one succeeded.
		EXPECT_FALSE(target.create(harness.renderer(), nextBinding, std::stop_token{}));
		EXPECT_EQ(target.bindingPoint(), 1U);

		Texture none{"uAlbedoSampler", "SurfaceAlbedoColor", std::shared_ptr< Vulkan::TextureInterface >{}};
		EXPECT_FALSE(none.create(harness.renderer(), nextBinding, std::stop_token{}));
		EXPECT_EQ(none.bindingPoint(), 2U);
		EXPECT_EQ(nextBinding, 3U);

		/* Values and colours take none. */
		Value value{"ubMaterial.roughness"};
		// A value succeeds without touching the counter, which stays at 3, and it has no sampler
		// to declare.
		EXPECT_TRUE(value.create(harness.renderer(), nextBinding, std::stop_token{}));
		EXPECT_EQ(nextBinding, 3U);
		EXPECT_FALSE(value.getSampler(2).isValid());
	}

	TEST(MaterialComponentTest, TextFormsNameWhatTheComponentReads)
	{
		EXPECT_EQ(to_string(Value{"ubMaterial.roughness"}), "Value.\nVariable name: ubMaterial.roughness");

		const Color colour{"ubMaterial.albedoColor", {1.0F, 0.5F, 0.0F, 0.5F}};
		// An alpha of 0.5 is enough to make the colour non-opaque.
		EXPECT_FALSE(colour.isOpaque());
		// Only the beginning is compared, which leaves the format of the colour's numbers free.
		EXPECT_TRUE(to_string(colour).starts_with("Color.\nVariable name: ubMaterial.albedoColor\nColor: ")) << to_string(colour);

		Texture target{"uReflectionSampler", "SurfaceReflectionColor", std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr)};
		const auto text = to_string(target);

		// Fragments are searched instead of comparing the whole text, so other lines may be added
		// between them. The streamed text shows the full output on failure.
		EXPECT_NE(text.find("Texture.\nTexture uniform name: uReflectionSampler\nVariable name: SurfaceReflectionColor\nTexture type (component level): sampler2D\n"), std::string::npos) << text;
		// The component was built from a bare texture interface and not from a named resource, so
		// there is no name to print.
		EXPECT_NE(text.find("\nTexture resource name: N/A (TextureInterface)\n"), std::string::npos) << text;
		// The binding point is still 0 because create() was not called on this component.
		EXPECT_TRUE(text.ends_with("\nAlpha channel enabled: no\nBinding point : 0\n")) << text;

		// The argument is the descriptor set index, which the sampler declaration hands back
		// through set().
		const auto sampler = target.getSampler(3);
		EXPECT_EQ(sampler.set(), 3U);
		EXPECT_STREQ(sampler.type(), "sampler2D");
		EXPECT_STREQ(sampler.name(), "uReflectionSampler");
	}
}
