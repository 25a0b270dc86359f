/*
 * Adds three uniform cubemaps and one background definition to the fixture's stores, then checks
 * sky boxes built from inline definitions, from the container or around an existing material. The
 * files must be written before the manager starts, which is when the fixture calls the preparation
 * hook. Most tests go through one helper that returns a sky box once its load has ended, whether
 * it succeeded or failed, so each test asserts the status itself. Sharing is checked by comparing
 * pointers, and refusals by reading the captured traces.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Graphics/Renderable/SkyBoxResource.hpp"
#include "RenderableTesting.hpp"

/*
 * The sky box over real resources of a window-less renderer: the shared sky geometries made once however many
 * backgrounds ask at once, the definitions refused with their messages, the materials shared by cubemap and
 * luminance, the emission following the luminance, the hemisphere factor taken from the ImageMagick-made cubemap
 * of the store, and the sky boxes of the "Skybox manager" read from the "Backgrounds" store.
 */

namespace Ovl::Graphics::Renderable
{
	namespace
	{
		using Tests::RenderableTesting::parse;
		using Base::Severity;

		constexpr float Pi{std::numbers::pi_v< float >};

		/* The uniform cubemaps of the store: their name and their grey level. */
		constexpr std::array< std::pair< const char *, const char * >, 3 > UniformCubemaps{{{"Nebula", "#3060A0"}, {"Grey", "#808080"}, {"White", "#FFFFFF"}}};

		class SkyBoxResourceTest : public Tests::RenderableTesting::Fixture
		{
			protected:

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					OVALIS_REQUIRE_TOOL("convert");

					const auto cubemaps = environment.dataStores() / "Cubemaps";
					// The image tool writes straight into this directory, so it has to exist
					// beforehand.
					std::filesystem::create_directories(cubemaps);

					for ( const auto & [name, colour] : UniformCubemaps )
					{
						// 24 by 16 pixels is room for six faces of 8 by 8. With a single colour
						// everywhere, the order and orientation of the faces cannot influence a
						// result. The image "Grey.Packed.png" goes with the definition "Grey.json"
						// written next, which announces a packed PNG.
						ASSERT_EQ(Tests::runTool({"convert", "-size", "24x16", std::string{"xc:"} + colour, (cubemaps / (std::string{name} + ".Packed.png")).string()}), 0) << name;
						environment.writeData(std::string{"Cubemaps/"} + name + ".json", R"({"FileFormat": "png", "Packed": true})");
					}

					// The star's direction is deliberately not of unit length; the last test
					// checks that it comes out normalized.
					environment.writeData("Backgrounds/Dusk.json", R"({"Cubemap": "Grey", "Luminance": 250, "Stars": [{"Direction": [0, 1, 1], "Illuminance": 30}]})");
				}

				/** @brief A sky box loaded from a definition, its load settled. */
				std::shared_ptr< SkyBoxResource >
				skyBox (const std::string & name, const std::string & definition)
				{
					// The result of the load call is dropped on the way, so a refused definition
					// still gives back a resource whose status can be examined.
					return this->loadDefinition< SkyBoxResource >(name, definition);
				}

				/** @brief The standard material a sky box draws with. */
				static const Material::StandardResource *
				materialOf (const SkyBoxResource & skyBox)
				{
					// Gives null when the sky box draws with another kind of material, hence the
					// null checks before the first use in several tests.
					return dynamic_cast< const Material::StandardResource * >(skyBox.material(0));
				}
		};
	}

	TEST_F(SkyBoxResourceTest, TheSharedGeometriesAreMadeOnceEvenWhenManyBackgroundsAskAtOnce)
	{
		/* Eight loading threads ask at the same moment; every one gets the container's single cube. */
		std::vector< std::shared_ptr< Geometry::IndexedVertexResource > > answers(8);
		{
			// The threads join when this block closes, so every answer is written before it is
			// compared below.
			std::vector< std::jthread > threads;

			for ( auto & answer : answers )
			{
				// Each thread writes only its own element, and the vector is sized beforehand and
				// never grows, so the references stay valid and the threads do not share a slot.
				threads.emplace_back([this, &answer] { answer = AbstractBackground::getSkyBoxGeometry(this->resources()); });
			}
		}

		auto * geometries = this->resources().container< Geometry::IndexedVertexResource >();
		ASSERT_NE(geometries, nullptr);
		const auto stored = geometries->getResource(AbstractBackground::SkyBoxGeometryName);

		for ( const auto & answer : answers )
		{
			// Comparing shared pointers compares addresses: an equal cube made twice would fail
			// here.
			EXPECT_EQ(answer, stored);
		}

		// This is the message a second creation under the same name would leave, so a lost race
		// shows up here even if the pointers agree.
		EXPECT_EQ(m_traces.count(Severity::Error, "IndexedVertexResource", "A resource name 'SkyBoxGeometry' is already present in the store !"), 0U);
		for ( const auto & entry : m_traces.entries() )
		{
			EXPECT_NE(entry.severity, Severity::Error) << entry.tag << ": " << entry.message;
		}
		// The geometry can be handed out before its load has ended. Comparing pointers does not
		// need the data, but the triangles and the box below do.
		ASSERT_TRUE(waitFor(stored));
		ASSERT_EQ(stored->status(), Resources::Status::Loaded);

		/* A 1024-unit cube of positions only, 12 triangles. */
		EXPECT_EQ(stored->flags() & (Geometry::EnableNormal | Geometry::EnablePrimaryTextureCoordinates | Geometry::EnableVertexColor), 0U);
		// Six faces of two triangles each, that is 36 corners divided by 3.
		EXPECT_EQ(Tests::RenderableTesting::drawnTriangles(*stored), 12U);
		const auto & box = stored->boundingBox();
		// The cube is centred on the origin, so 1024 units reach 512 on either side.
		EXPECT_EQ(box.maximum, (Base::Math::Vector< 3, float >{512.0F, 512.0F, 512.0F}));
		EXPECT_EQ(box.minimum, (Base::Math::Vector< 3, float >{-512.0F, -512.0F, -512.0F}));

		/* The dome: a sphere of radius 512, shared the same way. */
		const auto dome = AbstractBackground::getSkyDomeGeometry(this->resources());
		ASSERT_NE(dome, nullptr);
		EXPECT_EQ(AbstractBackground::getSkyDomeGeometry(this->resources()), dome);
		EXPECT_EQ(dome->name(), "SkyDomeGeometry");
		ASSERT_TRUE(waitFor(dome));
		EXPECT_NEAR(dome->boundingSphere().radius, 512.0F, 0.01F);
	}

	TEST_F(SkyBoxResourceTest, ADefinitionWithoutACubemapNameOrWithBadStarsFailsWithItsMessage)
	{
		struct Case
		{
			const char * definition;
			const char * tag;
			const char * message;
		};

		// The first three definitions have the key missing, a number and an array holding a valid
		// name: only a plain string is accepted. The fourth passes that check and fails on its
		// stars, which is reported under the tag of the background class instead.
		const std::array< Case, 4 > cases{{
			{"{}", "SkyBoxResource", "The 'Cubemap' key is not present or not a string in 'Box' Json file ! "},
			{R"({"Cubemap": 5})", "SkyBoxResource", "The 'Cubemap' key is not present or not a string in 'Box' Json file ! "},
			{R"({"Cubemap": ["Grey"]})", "SkyBoxResource", "The 'Cubemap' key is not present or not a string in 'Box' Json file ! "},
			{R"({"Cubemap": "Grey", "Stars": 3})", "AbstractBackground", "The 'Stars' key must be an array in 'Box' !"},
		}};

		for ( const auto & entry : cases )
		{
			m_traces.clear();
			// The name stays the same in each round because the messages quote it. Each round
			// makes a new resource outside the container, so the repeated name does not clash.
			const auto skyBox = this->skyBox("Box", entry.definition);

			EXPECT_EQ(skyBox->status(), Resources::Status::Failed) << entry.definition;
			EXPECT_EQ(m_traces.count(Severity::Error, entry.tag, entry.message), 1U) << entry.definition;
		}
	}

	TEST_F(SkyBoxResourceTest, SkyBoxesOfOneCubemapAndLuminanceShareTheirUnlitMaterialAndAnotherLuminanceMakesAnother)
	{
		const auto first = this->skyBox("First", R"({"Cubemap": "Nebula"})");
		// The average colour differs from the first sky box but plays no part in choosing the
		// material, so both must still share one.
		const auto second = this->skyBox("Second", R"({"Cubemap": "Nebula", "AverageColor": [0.1, 0.1, 0.1]})");
		const auto dimmer = this->skyBox("Dimmer", R"({"Cubemap": "Nebula", "Luminance": 1000})");

		for ( const auto & skyBox : {first, second, dimmer} )
		{
			ASSERT_EQ(skyBox->status(), Resources::Status::Loaded) << skyBox->name();
			EXPECT_TRUE(skyBox->isFlagEnabled(Abstract::IsReadyForInstantiation));
			EXPECT_EQ(skyBox->geometry(0), AbstractBackground::getSkyBoxGeometry(this->resources()).get()) << "the shared cube";
			ASSERT_NE(skyBox->environmentCubemap(), nullptr);
			EXPECT_EQ(skyBox->environmentCubemap()->name(), "Nebula#sRGB") << "the cubemap is read as colour";
			EXPECT_TRUE(skyBox->environmentCubemap()->isSRGB());
		}

		ASSERT_NE(materialOf(*first), nullptr);
		// The material's name is made of the cubemap, a fixed word and the luminance with six
		// decimals. No luminance was given, so it carries the default of 8000. This name is what
		// lets a second sky box find the same material.
		EXPECT_EQ(materialOf(*first)->name(), "NebulaSkyboxMaterial8000.000000");
		EXPECT_EQ(first->material(0), second->material(0));
		EXPECT_EQ(first->environmentCubemap(), second->environmentCubemap());

		const auto * material = materialOf(*dimmer);
		ASSERT_NE(material, nullptr);
		EXPECT_EQ(material->name(), "NebulaSkyboxMaterial1000.000000");
		EXPECT_NE(dimmer->material(0), first->material(0));
		// Both strengths are read after all three sky boxes are loaded, showing that the dimmer
		// one did not overwrite the shared material.
		EXPECT_EQ(material->property(Material::StandardResource::EmissiveStrength), 1000.0F);
		EXPECT_EQ(materialOf(*first)->property(Material::StandardResource::EmissiveStrength), 8000.0F);

		/* Unlit, its 3D texture coordinates computed from the positions (flags 24). */
		EXPECT_TRUE(material->isFlagEnabled(Material::Unlit));
		EXPECT_TRUE(material->isFlagEnabled(Material::ComputePrimaryTextureCoordinates | Material::UseVolumetricTextureCoordinates));
		EXPECT_EQ(dimmer->luminance(), 1000.0F);
	}

	TEST_F(SkyBoxResourceTest, TheHemisphereFactorIsTheCubemapsAndTheOwnMaterialFollowsTheLuminance)
	{
		const auto grey = this->skyBox("GreySky", R"({"Cubemap": "Grey"})");
		const auto white = this->skyBox("WhiteSky", R"({"Cubemap": "White", "Luminance": 2})");
		ASSERT_EQ(grey->status(), Resources::Status::Loaded);
		ASSERT_EQ(white->status(), Resources::Status::Loaded);

		/* A uniform sky of luminance L lights a horizontal surface with π L: grey 0x80 is 0.2158 once decoded. */
		const float greyLinear = std::pow((128.0F / 255.0F + 0.055F) / 1.055F, 2.4F);
		EXPECT_NEAR(grey->hemisphereIlluminanceFactor(), Pi * greyLinear, 0.01F * Pi * greyLinear);
		// White decodes to 1, leaving π alone. Its luminance of 2 does not show, because the
		// factor is per unit of luminance.
		EXPECT_NEAR(white->hemisphereIlluminanceFactor(), Pi, 0.01F * Pi);
		// The default luminance of 8000 times the factor is about 5424, and the tolerance is again
		// one percent of it.
		EXPECT_NEAR(grey->ambientIlluminance(), 8000.0F * Pi * greyLinear, 80.0F * Pi * greyLinear) << "derived from the cubemap's factor";

		/* A later luminance reaches the material already on the GPU. */
		ASSERT_TRUE(white->parsePhotometry(parse(R"({"Luminance": 500})")));
		EXPECT_EQ(materialOf(*white)->property(Material::StandardResource::EmissiveStrength), 500.0F);
	}

	TEST_F(SkyBoxResourceTest, TheDefaultSkyBoxShowsTheDefaultCubemapAndOneAroundAnOutsideMaterialHasNone)
	{
		auto * skyBoxes = this->resources().container< SkyBoxResource >();
		ASSERT_NE(skyBoxes, nullptr);
		const auto byDefault = skyBoxes->getResource(Resources::Default);
		ASSERT_TRUE(waitFor(byDefault));
		ASSERT_EQ(byDefault->status(), Resources::Status::Loaded);
		ASSERT_NE(materialOf(*byDefault), nullptr);
		// The default sky box has a fixed material name without a luminance, and its cubemap below
		// has no "#sRGB" suffix, unlike those loaded from a definition.
		EXPECT_EQ(materialOf(*byDefault)->name(), "DefaultSkyboxMaterial");
		EXPECT_EQ(materialOf(*byDefault)->property(Material::StandardResource::EmissiveStrength), 8000.0F);
		ASSERT_NE(byDefault->environmentCubemap(), nullptr);
		EXPECT_EQ(byDefault->environmentCubemap()->name(), Resources::Default);
		EXPECT_EQ(byDefault->luminance(), 8000.0F);

		auto * materials = this->resources().container< Material::StandardResource >();
		const auto outside = materials->getResource("Red");
		auto around = std::make_shared< SkyBoxResource >(this->resources(), "Around");
		ASSERT_TRUE(around->load(outside));
		ASSERT_TRUE(waitFor(around));
		ASSERT_EQ(around->status(), Resources::Status::Loaded);
		// The given material is used as it is, not copied, which is why a change of luminance
		// could reach other users of it.
		EXPECT_EQ(around->material(0), outside.get());
		EXPECT_EQ(around->environmentCubemap(), nullptr);
		// With no cubemap to measure, the factor is π, the same as for a uniform white sky.
		EXPECT_FLOAT_EQ(around->hemisphereIlluminanceFactor(), 3.14159274F);

		/* Its luminance changes stay its own. */
		const auto emission = outside->property(Material::StandardResource::EmissiveStrength);
		ASSERT_TRUE(around->parsePhotometry(parse(R"({"Luminance": 3})")));
		EXPECT_EQ(outside->property(Material::StandardResource::EmissiveStrength), emission);

		/* A null material or geometry is refused with its message. */
		m_traces.clear();
		EXPECT_FALSE(around->setMaterial(nullptr));
		EXPECT_FALSE(around->setGeometry(nullptr));
		// The trace was cleared just before, so this means one message for each refused call and
		// nothing else.
		EXPECT_EQ(m_traces.entries().size(), 2U);
		EXPECT_TRUE(m_traces.anyContains("Material pointer tried to be attached to renderable object 'Around' "));
		EXPECT_TRUE(m_traces.anyContains("Geometry pointer tried to be attached to renderable object 'Around' "));
	}

	TEST_F(SkyBoxResourceTest, TheSkyboxManagerReadsItsDefinitionsFromTheBackgroundsStore)
	{
		auto * skyBoxes = this->resources().container< SkyBoxResource >();
		ASSERT_NE(skyBoxes, nullptr);

		// The name alone leads to the file "Dusk.json" written during preparation.
		const auto dusk = skyBoxes->getResource("Dusk");
		ASSERT_TRUE(waitFor(dusk));
		ASSERT_EQ(dusk->status(), Resources::Status::Loaded);
		EXPECT_EQ(dusk->luminance(), 250.0F);
		ASSERT_EQ(dusk->stars().size(), 1U);
		// (0, 1, 1) divided by its length, the square root of 2, gives 0.7071 for Y, which is the
		// square root of one half.
		EXPECT_NEAR(dusk->stars()[0].direction[1], std::sqrt(0.5F), 1.0e-6F);
		EXPECT_EQ(materialOf(*dusk)->name(), "GreySkyboxMaterial250.000000");
		EXPECT_EQ(dusk->environmentCubemap()->name(), "Grey#sRGB");
	}
}
