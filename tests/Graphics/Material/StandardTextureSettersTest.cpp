/*
 * Calls the texture, render-target, value and imposter setters of StandardResource and reads back
 * what they stored: the component on its channel, the flags, the float properties, the count of
 * pending dependencies and the traces. The base fixture builds materials left open for enqueuing
 * and textures that stay unloaded, and keeps a reference to both so that its tear-down can end
 * their loads. The imposter fixture adds a started renderer for the atlases, and releases them
 * after the materials. Most tests run a table of cases, with a new material for a case that fills
 * a channel, because a channel that holds a map refuses a second one. A trace capture sees what is
 * emitted while it lives, so it is opened just before the call it watches.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/TextureResource/Texture2D.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TextureDouble.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Device.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Severity = Base::Severity;
		using Channel = Component::Texture::Channel;
		using Color = StandardResource::Color;
		using TexturePointer = std::shared_ptr< TextureResource::Abstract >;

		/*
		 * Materials built by code, as the importers do (shared: they link their textures), over textures that never load.
		 * A material and the textures it waits for hold each other until their loads end: the fixture ends those still open.
		 */
		class StandardTextureSettersTest : public ::testing::Test
		{
			protected:

				// Ends the loads first and drops the references last. Clearing the two vectors
				// alone would free nothing that is still linked, since a waiting material and its
				// texture keep each other alive.
				void
				TearDown () override
				{
					// The textures go first: ending a texture's load can change the status of the
					// material that waits for it, so the materials are looked at only afterwards.
					for ( const auto & texture : m_textures )
					{
						if ( texture->status() == Resources::Status::Unloaded )
						{
							EXPECT_TRUE(texture->abandonLoading()) << texture->name();
						}
					}

					for ( const auto & material : m_materials )
					{
						// The status is read now, not remembered from the creation, so a material
						// that has already left the enqueuing state, through its textures for
						// example, is not abandoned a second time.
						if ( material->status() == Resources::Status::ManualEnqueuing )
						{
							EXPECT_TRUE(material->abandonLoading()) << material->name();
						}
					}

					// The loops above call into these objects, so the fixture gives up its
					// references only once both loops are done.
					m_materials.clear();
					m_textures.clear();
				}

				// Returns a material whose enqueuing is begun and never closed here, so the
				// setters can still add textures to wait for. The fixture keeps a second
				// reference, which is why a test may drop the result at once, as the 'None'
				// material does. Names may repeat between cases.
				std::shared_ptr< StandardResource >
				makeMaterial (const std::string & name)
				{
					auto material = std::make_shared< StandardResource >(Tests::FakeServiceProvider::instance(), name);
					EXPECT_TRUE(material->initializeEnqueuing(true));
					m_materials.push_back(material);

					return material;
				}

				/** @brief A 2D texture resource of that colour space, never loaded (the setters only name and link it). */
				TexturePointer
				makeTexture (const std::string & name, bool sRGB)
				{
					auto texture = std::make_shared< TextureResource::Texture2D >(Tests::FakeServiceProvider::instance(), name);
					// The colour space is fixed before any setter sees the texture, because the
					// setters check it during the call and refuse a map of the wrong space.
					EXPECT_TRUE(texture->enableSRGB(sRGB));
					m_textures.push_back(texture);

					return texture;
				}

			private:

				// Every material and texture made by the helpers is listed here, even one whose
				// setter refused it, so that the tear-down finds it.
				std::vector< std::shared_ptr< StandardResource > > m_materials;
				std::vector< TexturePointer > m_textures;
		};

		// Gives null both for an empty channel and for a channel holding something other than a
		// texture, such as a plain value, since the cast of either yields null. Callers that are
		// not sure of the channel must test the result before using it.
		const Component::Texture *
		textureOf (const StandardResource & material, ComponentType type)
		{
			return dynamic_cast< const Component::Texture * >(material.component(type));
		}
	}

	TEST_F(StandardTextureSettersTest, EachSetterAddsItsChannelAndWritesItsClampedProperties)
	{
		// One row for each setter call. The same row runs twice on one material, first to fill the
		// channel and then to be refused, so the texture is an argument of the call and not part
		// of the row.
		struct SetterCase
		{
			const char * label;
			ComponentType type;
			// The colour space this setter accepts: true for colours, false for data. A wrong
			// value here would make the first call fail on the colour space check.
			bool sRGB;
			std::function< bool (StandardResource &, const TexturePointer &) > set;
			Channel sourceChannel;
			// Pairs of an index in the material's float block and the value expected there after
			// clamping. An offset reaches a lane of a vector: AutoIlluminationColor + 3 is the
			// fourth float of that colour. An empty list means that no float is checked for the
			// row.
			std::vector< std::pair< size_t, float > > properties;
		};

		using P = StandardResource;
		// The arguments lie mostly outside the valid ranges to show the clamps. Iridescence
		// receives 3.0, -5.0 and 500.0 as index of refraction, minimum and maximum thickness:
		// 2.333, 0 and 500 are stored, and the factor is 1 because the map carries it. The two
		// thicknesses are clamped separately and not sorted, so 50 and -1 become 50 and 0. An
		// attenuation distance of 0 is raised to 0.0001. The two clear coat setters take roughness
		// and factor in opposite orders, and distinct values (0.2 and 0.9) reveal a swap.
		const std::vector< SetterCase > cases{
			{"height", ComponentType::Displacement, false, [] (P & m, const TexturePointer & t) { return m.setHeightComponent(t, -0.5F, Channel::Blue); }, Channel::Blue, {{P::HeightScale, -0.5F}}},
			{"refraction above 3", ComponentType::Refraction, true, [] (P & m, const TexturePointer & t) { return m.setRefractionComponent(t, 5.0F); }, Channel::Red, {{P::RefractionIOR, 3.0F}}},
			{"refraction below 1", ComponentType::Refraction, true, [] (P & m, const TexturePointer & t) { return m.setRefractionComponent(t, 0.5F); }, Channel::Red, {{P::RefractionIOR, 1.0F}}},
			{"auto-illumination", ComponentType::AutoIlluminationColor, true, [] (P & m, const TexturePointer & t) { return m.setAutoIlluminationComponent(t, -2.0F); }, Channel::Red,
				{{P::AutoIlluminationColor, 1.0F}, {P::AutoIlluminationColor + 3, 1.0F}, {P::AutoIlluminationAmount, 0.0F}}},
			{"clear coat: roughness, then factor", ComponentType::ClearCoat, false, [] (P & m, const TexturePointer & t) { return m.setClearCoatComponent(t, 0.2F, 0.9F, Channel::Green); }, Channel::Green,
				{{P::ClearCoatRoughness, 0.2F}, {P::ClearCoatFactor, 0.9F}}},
			{"clear coat roughness: factor, then roughness", ComponentType::ClearCoatRoughness, false, [] (P & m, const TexturePointer & t) { return m.setClearCoatRoughnessComponent(t, 0.2F, 0.9F, Channel::Green); }, Channel::Green,
				{{P::ClearCoatFactor, 0.2F}, {P::ClearCoatRoughness, 0.9F}}},
			{"clear coat normal", ComponentType::ClearCoatNormal, false, [] (P & m, const TexturePointer & t) { return m.setClearCoatNormalComponent(t, 2.5F); }, Channel::Red, {{P::ClearCoatNormalScale, 2.5F}}},
			{"sheen", ComponentType::Sheen, true, [] (P & m, const TexturePointer & t) { return m.setSheenComponent(t, 1.5F); }, Channel::Red, {{P::SheenRoughness, 1.0F}}},
			{"sheen roughness", ComponentType::SheenRoughness, false, [] (P & m, const TexturePointer & t) { return m.setSheenRoughnessComponent(t, {0.1F, 0.2F, 0.3F, 0.4F}, -1.0F, Channel::Alpha); }, Channel::Alpha,
				{{P::SheenColor, 0.1F}, {P::SheenColor + 3, 0.4F}, {P::SheenRoughness, 0.0F}}},
			{"anisotropy", ComponentType::Anisotropy, false, [] (P & m, const TexturePointer & t) { return m.setAnisotropyComponent(t, -2.0F, 1.5F); }, Channel::Red, {{P::Anisotropy, -1.0F}, {P::AnisotropyRotation, 1.0F}}},
			{"transmission", ComponentType::Transmission, false, [] (P & m, const TexturePointer & t) { return m.setTransmissionComponent(t, {0.5F, 0.6F, 0.7F, 1.0F}, 0.0F, -1.0F); }, Channel::Red,
				{{P::TransmissionFactor, 1.0F}, {P::AttenuationColor + 1, 0.6F}, {P::AttenuationDistance, 0.0001F}, {P::ThicknessFactor, 0.0F}}},
			{"iridescence", ComponentType::Iridescence, false, [] (P & m, const TexturePointer & t) { return m.setIridescenceComponent(t, 3.0F, -5.0F, 500.0F); }, Channel::Red,
				{{P::IridescenceFactor, 1.0F}, {P::IridescenceIOR, 2.333F}, {P::IridescenceThicknessMin, 0.0F}, {P::IridescenceThicknessMax, 500.0F}}},
			{"volume thickness reads green", ComponentType::VolumeThickness, false, [] (P & m, const TexturePointer & t) { return m.setVolumeThicknessComponent(t); }, Channel::Green, {}},
			{"iridescence thickness reads green", ComponentType::IridescenceThickness, false, [] (P & m, const TexturePointer & t) { return m.setIridescenceThicknessComponent(t, 50.0F, -1.0F); }, Channel::Green,
				{{P::IridescenceThicknessMin, 50.0F}, {P::IridescenceThicknessMax, 0.0F}}},
			{"specular reads alpha", ComponentType::Specular, false, [] (P & m, const TexturePointer & t) { return m.setSpecularComponent(t, -1.0F); }, Channel::Alpha, {{P::SpecularFactor, 0.0F}}},
			{"specular colour", ComponentType::SpecularColor, true, [] (P & m, const TexturePointer & t) { return m.setSpecularColorComponent(t, Color{0.25F, 0.5F, 0.75F, 0.1F}); }, Channel::Red,
				{{P::SpecularColorFactor, 0.25F}, {P::SpecularColorFactor + 2, 0.75F}, {P::SpecularColorFactor + 3, 1.0F}}},
			{"reflection", ComponentType::Reflection, true, [] (P & m, const TexturePointer & t) { return m.setReflectionComponent(t); }, Channel::Red, {}},
			{"reflectivity map", ComponentType::ReflectivityMap, false, [] (P & m, const TexturePointer & t) { return m.setReflectivityMapComponent(t); }, Channel::Red, {}},
			{"subsurface thickness", ComponentType::SubsurfaceThickness, false, [] (P & m, const TexturePointer & t) { return m.setSubsurfaceThicknessComponent(t); }, Channel::Red, {}},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			// A new material for each row keeps the channels, flags and dependency count free of
			// what earlier rows did; the count of exactly 1 below relies on it.
			const auto material = this->makeMaterial("Setters");
			const auto texture = this->makeTexture("map", testCase.sRGB);

			ASSERT_TRUE(testCase.set(*material, texture));

			const auto * component = textureOf(*material, testCase.type);
			// The checks that follow dereference the component, so the test stops here if the
			// channel is empty or holds no texture.
			ASSERT_NE(component, nullptr);
			EXPECT_EQ(component->textureResource(), texture);
			EXPECT_EQ(component->sourceChannel(), testCase.sourceChannel);
			EXPECT_TRUE(material->isFlagEnabled(TextureEnabled));
			EXPECT_TRUE(material->isFlagEnabled(UsePrimaryTextureCoordinates));
			EXPECT_EQ(material->pendingDependencyCount(), 1U) << "the texture is waited for";

			for ( const auto & [index, value] : testCase.properties )
			{
				EXPECT_FLOAT_EQ(material->property(index), value) << "float " << index;
			}

			/* A second map for the channel is dropped without a message: the first one and its values stay. */
			const auto before = material->propertiesSnapshot();
			// Opened after the first call, so the capture holds only what the second call emits.
			Tests::TraceCapture traces;
			// The second texture has the accepted colour space too, so the refusal can only come
			// from the channel being taken. It must not fall through to the property writes, which
			// the snapshot taken just before would show.
			EXPECT_FALSE(testCase.set(*material, this->makeTexture("other", testCase.sRGB)));
			EXPECT_EQ(textureOf(*material, testCase.type)->textureResource(), texture);
			EXPECT_EQ(material->propertiesSnapshot(), before);
			EXPECT_TRUE(traces.entries().empty());
		}

		/* The specular map's alpha is its factor; the reflection map marks its source. */
		const auto material = this->makeMaterial("Specular");
		ASSERT_TRUE(material->setSpecularComponent(this->makeTexture("specular", false), 0.5F));
		EXPECT_TRUE(textureOf(*material, ComponentType::Specular)->isAlphaEnabled());
		// A map on one channel does not block another: the reflection is still free on the
		// material that already has its specular map.
		ASSERT_TRUE(material->setReflectionComponent(this->makeTexture("mirror", true)));
		EXPECT_TRUE(material->reflectionFromTexture());
		EXPECT_TRUE(material->isComplex());
	}

	TEST_F(StandardTextureSettersTest, TheColourSpaceIsCheckedOnTheChannelEachSetterNames)
	{
		// The expected answer drives all the checks of a row: a refused map returns false, leaves
		// the texture flag down, adds no dependency and emits the colour space message; an
		// accepted one does the reverse.
		struct SpaceCase
		{
			const char * label;
			bool sRGB;
			std::function< bool (StandardResource &, const TexturePointer &) > set;
			bool accepted;
		};

		// An sRGB format encodes red, green and blue but leaves alpha linear. The same sRGB height
		// map is therefore taken when it reads alpha and refused when it reads red. The specular
		// factor also reads alpha, yet its check is made on red, so an sRGB map is refused there.
		// Colour maps, such as the sheen colour, are refused when they are linear.
		const std::vector< SpaceCase > cases{
			/* The roughness check reads red whatever channel the map reads. */
			{"sRGB roughness on alpha", true, [] (StandardResource & m, const TexturePointer & t) { return m.setRoughnessComponent(t, 0.5F, false, Channel::Alpha); }, false},
			/* The opacity check reads the map's own channel: an alpha is never a colour. */
			{"sRGB opacity on alpha", true, [] (StandardResource & m, const TexturePointer & t) { return m.setOpacityComponent(t, 1.0F, Channel::Alpha); }, true},
			{"sRGB height on alpha", true, [] (StandardResource & m, const TexturePointer & t) { return m.setHeightComponent(t, 0.1F, Channel::Alpha); }, true},
			{"sRGB height on red", true, [] (StandardResource & m, const TexturePointer & t) { return m.setHeightComponent(t, 0.1F, Channel::Red); }, false},
			{"linear sheen colour", false, [] (StandardResource & m, const TexturePointer & t) { return m.setSheenComponent(t, 0.5F); }, false},
			{"linear specular colour", false, [] (StandardResource & m, const TexturePointer & t) { return m.setSpecularColorComponent(t, StandardResource::Vector3{1.0F, 1.0F, 1.0F}); }, false},
			{"sRGB specular factor on alpha, checked on red", true, [] (StandardResource & m, const TexturePointer & t) { return m.setSpecularComponent(t, 1.0F); }, false},
			{"sRGB volume thickness", true, [] (StandardResource & m, const TexturePointer & t) { return m.setVolumeThicknessComponent(t); }, false},
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.label);
			const auto material = this->makeMaterial("Spaces");
			Tests::TraceCapture traces;

			EXPECT_EQ(testCase.set(*material, this->makeTexture("map", testCase.sRGB)), testCase.accepted);
			EXPECT_EQ(material->isFlagEnabled(TextureEnabled), testCase.accepted);
			// The searched text stops before the variable name, so it fits every row whatever the
			// channel is called.
			EXPECT_EQ(traces.anyContains("the material variable '"), !testCase.accepted);
			// A refused texture must not be waited for, or the material would depend on a map it
			// never samples.
			EXPECT_EQ(material->pendingDependencyCount(), testCase.accepted ? 1U : 0U);
		}

		/* An unlit material shows its albedo as stored: it takes a linear picture there, a lit one does not. */
		for ( const bool unlit : {false, true} )
		{
			SCOPED_TRACE(unlit ? "linear albedo of an unlit material" : "linear albedo of a lit material");
			const auto material = this->makeMaterial(unlit ? "Unlit" : "Lit");
			Tests::TraceCapture traces;

			if ( unlit )
			{
				// Unlit is set before the albedo, since the setter checks the colour space during
				// its own call.
				material->enableUnlit();
			}

			// The same linear picture is used both times, so the unlit state alone decides: true
			// is expected for the unlit material, false and a message for the lit one.
			EXPECT_EQ(material->setAlbedoComponent(this->makeTexture("picture", false), true), unlit);
			EXPECT_EQ(traces.anyContains("the material variable 'SurfaceAlbedoColor' samples a colour (sRGB) texture"), !unlit);
		}

		/* No texture at all is refused too. */
		const auto material = this->makeMaterial("Null");
		// A null pointer is answered with false and leaves the channel empty, so a caller can pass
		// on a missing texture and test the result.
		EXPECT_FALSE(material->setNormalComponent(nullptr, 1.0F));
		EXPECT_FALSE(material->isComponentPresent(ComponentType::Normal));
	}

	TEST_F(StandardTextureSettersTest, ACreatedMaterialRefusesEveryReshapingSetter)
	{
		const auto material = this->makeMaterial("Sealed");
		const auto before = material->propertiesSnapshot();
		// Raising the flag by hand is enough to seal the material here, with no device and no real
		// creation. The snapshot comes first, as the reference that the refused calls must leave
		// unchanged.
		material->enableFlag(IsCreated);

		// The map is linear, which the specular colour would refuse for its colour space. The
		// message expected for that row is the one about the created material, so that check has
		// to come first.
		const auto texture = this->makeTexture("map", false);
		const auto target = std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr);

		struct RefusalCase
		{
			// Takes no argument: each lambda captures the material, the texture and the target by
			// reference, and these locals live until the end of the test.
			std::function< bool () > set;
			const char * message;
		};

		// The rows mix texture, render-target and value forms with two setters that have no map,
		// because each has its own guard and its own wording. The numbers are ordinary ones, so
		// that only the created state can cause the refusal.
		const std::vector< RefusalCase > cases{
			{[&] { return material->setHeightComponent(texture, 1.0F, Channel::Red); }, "The resource 'Sealed' is created ! Unable to create or change the height component."},
			{[&] { return material->setClearCoatNormalComponent(texture, 1.0F); }, "The resource 'Sealed' is created ! Unable to create or change the clear coat normal component."},
			{[&] { return material->setSpecularColorComponent(texture, Color{1.0F, 1.0F, 1.0F, 1.0F}); }, "The resource 'Sealed' is created ! Unable to create or change the specular colour component."},
			{[&] { return material->setAlbedoComponentFromRenderTarget(target, true); }, "The resource 'Sealed' is created ! Unable to create or change the albedo component."},
			{[&] { return material->setRefractionComponentFromRenderTarget(target, 1.3F); }, "The resource 'Sealed' is created ! Unable to create or change the refraction component."},
			{[&] { return material->setAutoIlluminationComponent(2.0F); }, "The resource 'Sealed' is created ! Unable to create or change the auto-illumination component."},
			{[&] { return material->setIridescenceComponent(1.0F, 1.3F, 100.0F, 400.0F); }, "The resource 'Sealed' is created ! Unable to create or change the iridescence component."},
			{[&] { return material->setSpecularComponent(0.5F, Color{1.0F, 0.0F, 0.0F, 1.0F}); }, "The resource 'Sealed' is created ! Unable to create or change the specular component."},
			{[&] { return material->setEmissiveStrength(4.0F); }, "The resource 'Sealed' is created ! Unable to change the emissive strength."},
			{[&] { return material->enableShoreFoam(Color{1.0F, 1.0F, 1.0F, 1.0F}, 1.0F, 1.0F, 1.0F, 1.0F); }, "The resource 'Sealed' is created ! Unable to enable the shore foam."},
		};

		for ( const auto & testCase : cases )
		{
			// One capture for each row, so the count of 1 concerns this call alone and a message
			// emitted twice would fail.
			Tests::TraceCapture traces;

			EXPECT_FALSE(testCase.set()) << testCase.message;
			EXPECT_EQ(traces.count(Severity::Warning, StandardResource::ClassId, testCase.message), 1U) << testCase.message;
		}

		// Checked once after all the rows: the refusals add up on one material, so a single write
		// by any of them would show here.
		EXPECT_EQ(material->propertiesSnapshot(), before);
		EXPECT_FALSE(material->isFlagEnabled(TextureEnabled));
		EXPECT_FALSE(material->isFlagEnabled(ShoreFoam));
		EXPECT_FALSE(material->isComponentPresent(ComponentType::AutoIlluminationColor));
		EXPECT_EQ(material->pendingDependencyCount(), 0U);

		/* The plain property setters stay open. */
		material->setIridescenceIOR(3.0F);
		// The open setters still clamp: 3.0 is stored as 2.333, as it is through the component
		// setters.
		EXPECT_FLOAT_EQ(material->property(StandardResource::IridescenceIOR), 2.333F);
	}

	TEST_F(StandardTextureSettersTest, ValueFormsAndPlainSetters)
	{
		/* The auto-illumination amount replaces a texture component by the uniform colour. */
		const auto material = this->makeMaterial("Values");
		ASSERT_TRUE(material->setAutoIlluminationComponent(this->makeTexture("glow", true), 1.0F));
		// The value form succeeds on a channel that already holds a map, whereas a second texture
		// would be refused.
		ASSERT_TRUE(material->setAutoIlluminationComponent(2.5F));
		// Looked up after the replacement, so that it is the new component and not the texture one
		// it took the place of.
		const auto * glow = material->component(ComponentType::AutoIlluminationColor);
		ASSERT_NE(glow, nullptr);
		EXPECT_EQ(glow->type(), Component::Kind::Value);
		EXPECT_EQ(glow->variableName(), "ubMaterial.autoIlluminationColor");
		// The amount has no upper limit at 1: 2.5 is stored as given, while the texture form
		// raised -2 to 0.
		EXPECT_FLOAT_EQ(material->property(StandardResource::AutoIlluminationAmount), 2.5F);

		// The value form has a leading factor that the texture form lacks: here 1.5 becomes 1, 3.0
		// becomes 2.333 and -1 becomes 0. It writes the floats only and adds no component, so the
		// channel is still empty afterwards.
		ASSERT_TRUE(material->setIridescenceComponent(1.5F, 3.0F, -1.0F, 300.0F));
		EXPECT_FLOAT_EQ(material->property(StandardResource::IridescenceFactor), 1.0F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::IridescenceIOR), 2.333F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::IridescenceThicknessMin), 0.0F);
		EXPECT_FALSE(material->isComponentPresent(ComponentType::Iridescence));

		ASSERT_TRUE(material->setSpecularComponent(-1.0F, Color{0.2F, 0.4F, 0.6F, 0.8F}));
		EXPECT_FLOAT_EQ(material->property(StandardResource::SpecularFactor), 0.0F);
		// The value form keeps the fourth float of the colour, 0.8 here, whereas the specular
		// colour map setter stores 1 there whatever the colour holds.
		EXPECT_FLOAT_EQ(material->property(StandardResource::SpecularColorFactor + 3), 0.8F);

		ASSERT_TRUE(material->setEmissiveStrength(-3.0F));
		EXPECT_FLOAT_EQ(material->property(StandardResource::EmissiveStrength), 0.0F);

		/* Shore foam: colour, coverage in the colour's w, band, scale and roughness in the parameters, the last lane kept. */
		const auto lastLane = material->property(StandardResource::ShoreFoamParameters + 3);
		// After the colour come band, coverage, scale and roughness. The band 0 is raised to
		// 0.001, the coverage 1.5 drops to 1 and replaces the colour's own w of 0, the scale -2
		// becomes 0 and the roughness 0.4 passes.
		ASSERT_TRUE(material->enableShoreFoam(Color{0.9F, 0.8F, 0.7F, 0.0F}, 0.0F, 1.5F, -2.0F, 0.4F));
		EXPECT_TRUE(material->isFlagEnabled(ShoreFoam));
		const std::vector< std::pair< size_t, float > > foam{
			{StandardResource::ShoreFoamColor, 0.9F}, {StandardResource::ShoreFoamColor + 2, 0.7F}, {StandardResource::ShoreFoamColor + 3, 1.0F},
			{StandardResource::ShoreFoamParameters, 0.001F}, {StandardResource::ShoreFoamParameters + 1, 0.0F}, {StandardResource::ShoreFoamParameters + 2, 0.4F},
			{StandardResource::ShoreFoamParameters + 3, lastLane}};

		for ( const auto & [index, value] : foam )
		{
			EXPECT_FLOAT_EQ(material->property(index), value) << "float " << index;
		}

		/* The parallax fade band never starts below 0 nor ends before it starts. */
		struct FadeCase
		{
			float start;
			float end;
			float storedStart;
			float storedEnd;
		};

		// From -3 and 2 the start is raised to 0. From 10 and 4 the start is kept and the end is
		// raised to it, giving 10 and 10, an empty band. The values 1 and 5 pass unchanged. One
		// material serves all the rows, since each call overwrites both lanes.
		for ( const auto & fade : std::vector< FadeCase >{{-3.0F, 2.0F, 0.0F, 2.0F}, {10.0F, 4.0F, 10.0F, 10.0F}, {1.0F, 5.0F, 1.0F, 5.0F}} )
		{
			material->setParallaxFadeDistances(fade.start, fade.end);
			EXPECT_FLOAT_EQ(material->property(StandardResource::ParallaxParameters + 1), fade.storedStart) << fade.start << ", " << fade.end;
			EXPECT_FLOAT_EQ(material->property(StandardResource::ParallaxParameters + 2), fade.storedEnd) << fade.start << ", " << fade.end;
		}

		// The fade distances share a vector with the iteration count, so a setter that wrote the
		// whole vector would lose it. The neutral block gives the value expected in the first
		// lane.
		EXPECT_FLOAT_EQ(material->property(StandardResource::ParallaxParameters), StandardResource::neutralMaterialProperties()[StandardResource::ParallaxParameters]) << "the iteration count is another lane";

		// Three components carry no fourth float, so the setter fills that lane with 1, over the
		// 0.8 left by the earlier call.
		material->setSpecularColor(StandardResource::Vector3{0.1F, 0.2F, 0.3F});
		EXPECT_FLOAT_EQ(material->property(StandardResource::SpecularColorFactor + 3), 1.0F);
		material->setIBLIntensity(4.0F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::IBLIntensity), 1.0F);
		material->setDispersion(-1.0F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::Dispersion), 0.0F);
	}

	TEST_F(StandardTextureSettersTest, TheReliefReachNeedsAHeightMapAndAHandOverBand)
	{
		const auto flat = this->makeMaterial("Flat");
		// The band from 2 to 8 is valid, so the missing height map alone keeps the reach at 0.
		flat->setParallaxHandover(2.0F, 8.0F);
		EXPECT_FLOAT_EQ(flat->meshShadingReliefReach(), 0.0F) << "no height map";

		const auto relief = this->makeMaterial("Relief");
		ASSERT_TRUE(relief->setHeightComponent(this->makeTexture("height", false), 0.05F, Channel::Red));
		EXPECT_FLOAT_EQ(relief->meshShadingReliefReach(), 0.0F) << "the neutral band is empty";
		relief->setParallaxHandover(2.0F, 8.0F);
		// With both conditions met, the reach is the end of the band, 8, and not its width of 6.
		EXPECT_FLOAT_EQ(relief->meshShadingReliefReach(), 8.0F);
		// A band that starts and ends at 3 is empty, so the reach falls back to 0 although the
		// height map is still there.
		relief->setParallaxHandover(3.0F, 3.0F);
		EXPECT_FLOAT_EQ(relief->meshShadingReliefReach(), 0.0F);
	}

	TEST_F(StandardTextureSettersTest, RenderTargetsBecomeMapsWithoutDependency)
	{
		const auto material = this->makeMaterial("Mirror");
		// One target serves the three channels below. Built from null pointers, it needs no
		// device.
		const auto target = std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr);

		ASSERT_TRUE(material->setAlbedoComponentFromRenderTarget(target, true));
		ASSERT_TRUE(material->setReflectionComponentFromRenderTarget(target));
		ASSERT_TRUE(material->setRefractionComponentFromRenderTarget(target, 7.0F));

		// The targets are textures already, not resources to load, so the material waits for
		// nothing. For the same reason the component has no texture resource to report.
		EXPECT_EQ(material->pendingDependencyCount(), 0U);
		EXPECT_TRUE(material->isFlagEnabled(TextureEnabled));
		EXPECT_TRUE(textureOf(*material, ComponentType::Albedo)->isAlphaEnabled());
		EXPECT_EQ(textureOf(*material, ComponentType::Albedo)->textureResource(), nullptr);
		EXPECT_TRUE(material->samplesTexture(target.get()));
		// A null query is false even though the material has channels without any texture: an
		// empty channel must not count as a match.
		EXPECT_FALSE(material->samplesTexture(nullptr));
		EXPECT_TRUE(material->reflectionFromRenderTarget());
		EXPECT_TRUE(material->refractionFromRenderTarget());
		/* A texture that is no render target has no view to expose it. */
		EXPECT_FLOAT_EQ(material->reflectionPreExposure(), 1.0F);
		EXPECT_FLOAT_EQ(material->property(StandardResource::RefractionIOR), 3.0F);

		/* A taken channel refuses silently; no target at all is an error. */
		Tests::TraceCapture traces;
		// A different target is passed, so the refusal comes from the reflection channel being
		// taken and not from the target being the same.
		EXPECT_FALSE(material->setReflectionComponentFromRenderTarget(std::make_shared< Tests::TextureDouble >(nullptr, nullptr, nullptr)));
		EXPECT_TRUE(traces.entries().empty());
		EXPECT_FALSE(this->makeMaterial("None")->setAlbedoComponentFromRenderTarget(nullptr, false));
		EXPECT_EQ(traces.count(Severity::Error, StandardResource::ClassId, "No render target for the albedo component of PBR material 'None' !"), 1U);
	}

	namespace
	{
		/*
		 * Imposter materials over atlases created on the device (a material only takes a created atlas). The materials go
		 * before the atlases, and both before the renderer.
		 */
		/*
		 * Imposter materials over atlases created on the device (a material only takes a created atlas). The materials
		 * release the atlases they hold in the base's tear-down, before the atlases and the renderer go.
		 */
		class StandardImposterSetterTest : public StandardTextureSettersTest
		{
			protected:

				void
				SetUp () override
				{
					// A failed start is fatal: GoogleTest then skips the test body but still runs
					// the tear-down, which must cope with a renderer that has no device.
					ASSERT_TRUE(m_harness.start());
				}

				// The base goes first, because its materials hold references to the atlases:
				// clearing the atlas list before them would not destroy the atlases a material
				// still uses.
				void
				TearDown () override
				{
					StandardTextureSettersTest::TearDown();
					m_atlases.clear();

					if ( m_harness.renderer().device() != nullptr )
					{
						m_harness.renderer().device()->waitIdle("StandardImposterSetterTest");
					}
				}

				// With created at false the device is never touched and the atlas stays unmade,
				// which the refusal test needs. The fixture keeps a reference, so the atlas
				// outlives the statement that made it.
				std::shared_ptr< ImposterAtlas >
				makeAtlas (const std::string & name, uint32_t gridSize, bool created = true)
				{
					auto atlas = std::make_shared< ImposterAtlas >(name, gridSize, 4, 2);
					EXPECT_TRUE(!created || atlas->create(m_harness.renderer())) << name;
					m_atlases.push_back(atlas);

					return atlas;
				}

			private:

				// Declared before the atlases, so it is destroyed after them. The materials belong
				// to the base class, whose members are destroyed after these, so only the
				// tear-down makes them go before the renderer.
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::vector< std::shared_ptr< ImposterAtlas > > m_atlases;
		};
	}

	TEST_F(StandardImposterSetterTest, AnAtlasBecomesTheMapsOfAHashedAlphaBillboard)
	{
		const auto atlas = this->makeAtlas("Oak", 8);
		const auto material = this->makeMaterial("OakImposter");
		/* A blended surface turns to the hashed test: a billboard writes depth. */
		material->enableFlag(BlendingEnabled);

		// Opened once the atlas and the material exist, so whatever their creation emits does not
		// count against the setter.
		Tests::TraceCapture traces;
		ASSERT_TRUE(material->setImposterAtlas(atlas, StandardResource::Vector4{1.0F, -2.0F, 3.0F, 4.5F}));
		EXPECT_TRUE(traces.entries().empty());

		/* The albedo (its alpha cuts the silhouette) and the normals, both the atlas's own textures, nothing to load. */
		const auto * albedo = textureOf(*material, ComponentType::Albedo);
		const auto * normal = textureOf(*material, ComponentType::Normal);
		ASSERT_NE(albedo, nullptr);
		ASSERT_NE(normal, nullptr);
		// The component must hold the very texture of the atlas, compared by pointer, and not a
		// copy or a placeholder.
		EXPECT_EQ(albedo->texture(), atlas->albedoTexture());
		EXPECT_TRUE(albedo->isAlphaEnabled());
		EXPECT_EQ(normal->texture(), atlas->normalTexture());
		EXPECT_EQ(normal->textureResource(), nullptr);
		EXPECT_STREQ(normal->getSampler(2).name(), "uNormalSampler");
		EXPECT_EQ(normal->variableName(), "SurfaceNormalVector");
		EXPECT_TRUE(material->samplesTexture(atlas->normalTexture().get()));
		EXPECT_EQ(material->pendingDependencyCount(), 0U);
		EXPECT_EQ(material->imposterAtlas(), atlas);

		for ( const auto & [flag, name] : std::vector< std::pair< uint32_t, const char * > >{
			{Imposter, "Imposter"}, {TextureEnabled, "TextureEnabled"}, {AlphaTestEnabled, "AlphaTestEnabled"}, {HashedAlphaTest, "HashedAlphaTest"}} )
		{
			EXPECT_TRUE(material->isFlagEnabled(flag)) << name;
		}

		// The setter has to clear the blending raised at the start, not only add the hashed test,
		// or both modes would be on together.
		EXPECT_FALSE(material->isFlagEnabled(BlendingEnabled));
		EXPECT_FLOAT_EQ(material->property(StandardResource::AlphaThreshold), 0.5F);

		/* The bounds as given, the grid as the shader steps through it. */
		const std::vector< std::pair< size_t, float > > block{
			{StandardResource::ImposterBounds, 1.0F}, {StandardResource::ImposterBounds + 1, -2.0F}, {StandardResource::ImposterBounds + 2, 3.0F}, {StandardResource::ImposterBounds + 3, 4.5F},
			{StandardResource::ImposterGrid, 8.0F}, {StandardResource::ImposterGrid + 1, 0.125F}};

		for ( const auto & [index, value] : block )
		{
			EXPECT_FLOAT_EQ(material->property(index), value) << "float " << index;
		}
	}

	TEST_F(StandardImposterSetterTest, ARadiusThatIsNotPositiveBecomesOne)
	{
		struct RadiusCase
		{
			uint32_t gridSize;
			float radius;
			float storedRadius;
			float storedStep;
		};

		// NaN is false in every ordered comparison, so a test for a radius at or below 0 would let
		// it pass; this row holds the setter to storing 1 for it. A radius of 0.25 is positive and
		// stays as it is: 1 is a replacement, not a minimum. The grid of 3 has a step with no
		// exact float, compared within the tolerance of the float check.
		const std::vector< RadiusCase > cases{
			{8, 0.0F, 1.0F, 0.125F},
			{3, -2.0F, 1.0F, 1.0F / 3.0F},
			{4, std::numeric_limits< float >::quiet_NaN(), 1.0F, 0.25F},
			{16, 0.25F, 0.25F, 0.0625F},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(testing::Message{} << test.gridSize << " views, radius " << test.radius);

			const auto material = this->makeMaterial("Radius");
			ASSERT_TRUE(material->setImposterAtlas(this->makeAtlas("Atlas", test.gridSize), StandardResource::Vector4{5.0F, 6.0F, 7.0F, test.radius}));
			// Replacing the radius must leave the position lanes as they were given.
			EXPECT_FLOAT_EQ(material->property(StandardResource::ImposterBounds), 5.0F);
			EXPECT_FLOAT_EQ(material->property(StandardResource::ImposterBounds + 3), test.storedRadius);
			EXPECT_FLOAT_EQ(material->property(StandardResource::ImposterGrid), static_cast< float >(test.gridSize));
			EXPECT_FLOAT_EQ(material->property(StandardResource::ImposterGrid + 1), test.storedStep);
		}
	}

	TEST_F(StandardImposterSetterTest, ARefusedImposterLeavesTheMaterialAsItWas)
	{
		// Shared by the rows that need a valid atlas, so their refusal can only come from the
		// state of the material.
		const auto atlas = this->makeAtlas("Birch", 4);

		struct RefusalCase
		{
			const char * material;
			// Brings the material to the state that causes the refusal. It returns void because
			// the fatal assertions used inside it require that; if one fails, it leaves this
			// function only and not the test.
			std::function< void (StandardResource &) > prepare;
			std::shared_ptr< ImposterAtlas > atlas;
			Severity severity;
			// Null when the refusal must be silent; the severity of such a row is then not read.
			const char * message;
			/* The channel the preparation filled, which must stay as it was. */
			std::optional< ComponentType > kept;
		};

		// The last row fills only the normal and leaves the albedo free. The setter must therefore
		// test both channels before it writes either, or the material would keep an albedo from an
		// atlas it was refused.
		const std::vector< RefusalCase > cases{
			{"Sealed", [] (StandardResource & material) { material.enableFlag(IsCreated); }, atlas, Severity::Warning, "The resource 'Sealed' is created ! Unable to make it an imposter.", std::nullopt},
			{"NoAtlas", [] (StandardResource &) { }, nullptr, Severity::Error, "The imposter material 'NoAtlas' needs a created atlas !", std::nullopt},
			{"Unmade", [] (StandardResource &) { }, this->makeAtlas("Unmade", 4, false), Severity::Error, "The imposter material 'Unmade' needs a created atlas !", std::nullopt},
			/* A taken channel refuses silently, like the other render-target setters. */
			{"Painted", [] (StandardResource & material) { ASSERT_TRUE(material.setAlbedoComponent(StandardResource::Color{1.0F, 0.0F, 0.0F, 1.0F})); }, atlas, Severity::Error, nullptr, ComponentType::Albedo},
			{"Bumped", [this] (StandardResource & material) { ASSERT_TRUE(material.setNormalComponent(this->makeTexture("bumps", false), 1.0F)); }, atlas, Severity::Error, nullptr, ComponentType::Normal},
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.material);

			const auto material = this->makeMaterial(test.material);
			test.prepare(*material);
			// The state is recorded after the preparation, so the checks compare against what the
			// setter was given and not against a new material.
			const auto properties = material->propertiesSnapshot();
			// Only the address is kept, to show later that the prepared component was not replaced
			// by an equal one.
			const auto * keptComponent = test.kept.has_value() ? material->component(*test.kept) : nullptr;
			// The flag may already be up when the preparation linked a map, so the test compares
			// it with this value instead of expecting false.
			const auto hadTextures = material->isFlagEnabled(TextureEnabled);

			Tests::TraceCapture traces;
			// The radius of 2 is valid, so the bounds play no part in the refusal.
			EXPECT_FALSE(material->setImposterAtlas(test.atlas, StandardResource::Vector4{0.0F, 0.0F, 0.0F, 2.0F}));

			if ( test.message != nullptr )
			{
				EXPECT_EQ(traces.count(test.severity, StandardResource::ClassId, test.message), 1U);
			}
			else
			{
				EXPECT_TRUE(traces.entries().empty());
			}

			/* No imposter bit, no atlas kept, no block written, and only the prepared channel present. */
			EXPECT_FALSE(material->isFlagEnabled(Imposter));
			EXPECT_FALSE(material->isFlagEnabled(HashedAlphaTest));
			EXPECT_EQ(material->isFlagEnabled(TextureEnabled), hadTextures);
			EXPECT_EQ(material->imposterAtlas(), nullptr);
			EXPECT_EQ(material->propertiesSnapshot(), properties);

			for ( const auto type : {ComponentType::Albedo, ComponentType::Normal} )
			{
				// An empty optional equals no channel, so the rows that prepared none expect null
				// for both. For 'Bumped' the normal must still be the recorded component and the
				// albedo must be null.
				EXPECT_EQ(material->component(type), test.kept == type ? keptComponent : nullptr) << static_cast< int >(type);
			}
		}
	}
}
