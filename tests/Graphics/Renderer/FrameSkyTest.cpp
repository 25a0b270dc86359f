#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Graphics/IBLTexture.hpp"
#include "Graphics/Material/MaterialTesting.hpp"
#include "Graphics/Material/SkyAtmosphereResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RendererFrameScope.hpp"
#include "Graphics/RendererSkyPass.hpp"
#include "Graphics/StarCatalogueResource.hpp"
#include "Graphics/TextureResource/TextureCubemap.hpp"
#include "Graphics/Texture/SkyTesting.hpp"
#include "Scenes/BindlessTextureSet.hpp"
#include "Scenes/SkyState.hpp"
#include "Support/GraphicsDoubles.hpp"

/* The renderer's sky pass: what a clock's sky state becomes for the atmosphere and the star field, the grading taken
 * from the sky material, and on lavapipe the pass recorded and submitted (validation silent) into the frame slot that
 * the passes after it read. */

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = Scenes::SkyState::Vector3;

		/** @brief A clock's state: the sun up to the south-east, six moons and eight planets. */
		Scenes::SkyState
		clockState ()
		{
			Scenes::SkyState state;
			state.valid = true;
			state.sunDirection = {0.0F, 0.6F, 0.8F};
			state.sunIlluminance = 100000.0F;
			state.sunColor = {1.0F, 0.9F, 0.8F};
			state.sunAngularDiameter = 0.6F;
			state.moonCount = 6;

			for ( uint32_t index = 0; index < Scenes::SkyState::MaxMoons; ++index )
			{
				state.moons[index].direction = {0.0F, 0.0F, -1.0F};
				state.moons[index].illuminance = 0.1F * static_cast< float >(index + 1);
				state.moons[index].angularDiameter = 0.5F + 0.1F * static_cast< float >(index);
			}

			state.planetCount = 8;

			for ( uint32_t index = 0; index < Scenes::SkyState::MaxPlanets; ++index )
			{
				auto & planet = state.planets[index];
				planet.direction = {1.0F, 0.0F, 0.0F};
				planet.magnitude = -static_cast< float >(index);
				planet.angularDiameter = 0.01F * static_cast< float >(index + 1);
				planet.phaseAngle = 0.1F;
				planet.pole = {0.0F, 0.0F, 1.0F};
				planet.meridian = {0.0F, 1.0F, 0.0F};
				planet.lightDirection = {0.0F, 0.6F, 0.8F};
			}

			state.equatorialAxes = {Vector3{0.0F, 1.0F, 0.0F}, Vector3{1.0F, 0.0F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}};

			return state;
		}

		std::shared_ptr< StarCatalogueResource >
		catalogueOf (const char * document)
		{
			auto catalogue = std::make_shared< StarCatalogueResource >(Tests::FakeServiceProvider::instance(), "Stars");
			EXPECT_TRUE(catalogue->load(Tests::parseJSON(document)));

			return catalogue;
		}

		/** @brief The errors a capture received, whatever their tag. */
		size_t
		errorsIn (const Tests::TraceCapture & traces)
		{
			size_t errors = 0;

			for ( const auto & entry : traces.entries() )
			{
				errors += entry.severity == Base::Severity::Error ? 1 : 0;
			}

			return errors;
		}

		constexpr auto OneStar{R"({"format": "OvalisStarCatalogue", "version": 1, "stars": [[101.287, -16.716, -1.44, 0.0]]})"};
		constexpr auto NoStar{R"({"format": "OvalisStarCatalogue", "version": 1, "stars": []})"};
	}

	TEST(RendererSkyPassTest, AnInvalidStateKeepsTheDefaultSkyAndAValidOneIsCapped)
	{
		const SkyFrameInputs defaults;
		const auto none = skyFrameInputsOf(Scenes::SkyState{});
		EXPECT_EQ(none.sunDirection, defaults.sunDirection);
		EXPECT_EQ(none.sunIlluminance, defaults.sunIlluminance);
		EXPECT_EQ(none.moonCount, 0U);
		EXPECT_EQ(none.planetCount, 0U);

		const auto state = clockState();
		const auto inputs = skyFrameInputsOf(state);
		EXPECT_EQ(inputs.sunDirection, state.sunDirection);
		EXPECT_FLOAT_EQ(inputs.sunIlluminance[0], 100000.0F);
		EXPECT_FLOAT_EQ(inputs.sunIlluminance[1], 90000.0F);
		EXPECT_FLOAT_EQ(inputs.sunIlluminance[2], 80000.0F);
		EXPECT_FLOAT_EQ(inputs.sunAngularDiameter, 0.6F);
		EXPECT_EQ(inputs.moonCount, 4U) << "six moons published, four drawn";

		for ( uint32_t index = 0; index < inputs.moonCount; ++index )
		{
			EXPECT_FLOAT_EQ(inputs.moons[index].illuminance, state.moons[index].illuminance) << index;
			EXPECT_FLOAT_EQ(inputs.moons[index].angularDiameter, state.moons[index].angularDiameter) << index;
		}

		ASSERT_EQ(inputs.planetCount, 8U);

		/* A planet's light from its magnitude: 2.54 µlx at magnitude 0, a hundred times more five magnitudes brighter. */
		EXPECT_NEAR(inputs.planets[0].illuminance, 2.54e-6F, 1e-9F);
		EXPECT_NEAR(inputs.planets[5].illuminance / inputs.planets[0].illuminance, 100.0F, 1e-2F);
		EXPECT_EQ(inputs.planets[3].pole, state.planets[3].pole);
		EXPECT_EQ(inputs.planets[3].meridian, state.planets[3].meridian);
		EXPECT_EQ(inputs.planets[3].lightDirection, state.planets[3].lightDirection);
		EXPECT_FLOAT_EQ(inputs.planets[3].angularDiameter, 0.04F);
		EXPECT_FLOAT_EQ(inputs.planets[3].phaseAngle, 0.1F);

		EXPECT_EQ(illuminanceOfMagnitude(std::numeric_limits< float >::quiet_NaN()), 0.0F);
	}

	TEST(RendererSkyPassTest, AStarFieldNeedsALoadedCatalogueWithStarsAndMovesItsCatalogueAway)
	{
		const auto state = clockState();
		const auto stars = catalogueOf(OneStar);
		const auto empty = catalogueOf(NoStar);
		const auto unloaded = std::make_shared< StarCatalogueResource >(Tests::FakeServiceProvider::instance(), "Unloaded");

		EXPECT_EQ(skyStarFieldOf(state, nullptr).catalogue, nullptr);
		EXPECT_EQ(skyStarFieldOf(state, empty).catalogue, nullptr);
		EXPECT_EQ(skyStarFieldOf(state, unloaded).catalogue, nullptr);
		EXPECT_EQ(skyStarFieldOf(Scenes::SkyState{}, stars).catalogue, nullptr) << "no clock, no stars";

		auto field = skyStarFieldOf(state, stars);
		ASSERT_EQ(field.catalogue, stars);
		EXPECT_EQ(field.equatorialAxes, state.equatorialAxes);
		ASSERT_EQ(field.planetCount, 8U);
		EXPECT_NEAR(field.planets[1].angularRadius, 0.01 * std::numbers::pi / 180.0, 1e-7);
		EXPECT_NEAR(field.planets[2].illuminance[1], illuminanceOfMagnitude(-2.0F), 1e-9F);

		/* A move takes the catalogue and copies the values. */
		SkyStarField slot;
		slot = std::move(field);
		EXPECT_EQ(slot.catalogue, stars);
		EXPECT_EQ(field.catalogue, nullptr); // NOLINT(bugprone-use-after-move): the source is left without its catalogue
		EXPECT_EQ(field.planetCount, 8U); // NOLINT(bugprone-use-after-move)
		EXPECT_EQ(slot.planetCount, 8U);
	}

	TEST(RendererSkyPassTest, TheGradingIsTheMaterialsOwn)
	{
		const auto neutral = skyGradingOf(nullptr);
		EXPECT_EQ(neutral.tintIntensity, (SkyEnvironment::Vector4{1.0F, 1.0F, 1.0F, 1.0F}));
		EXPECT_FLOAT_EQ(neutral.saturation, 1.0F);

		Material::SkyAtmosphereResource sky{Tests::FakeServiceProvider::instance(), "Graded"};
		sky.setGrading({0.75F, 0.5F, 1.0F, 1.0F}, 4.0F);
		sky.setSaturation(0.3F);

		/* The aerial perspective and the sky lighting take the dome's own grading, the intensity unbounded. */
		const auto grading = skyGradingOf(&sky);
		EXPECT_EQ(grading.tintIntensity, (SkyEnvironment::Vector4{0.75F, 0.5F, 1.0F, 4.0F}));
		EXPECT_FLOAT_EQ(grading.saturation, 0.3F);
	}

	namespace
	{
		class RendererSkyPassGPUTest : public Tests::SkyFixture
		{
			protected:

				void
				SetUp () override
				{
					SkyFixture::SetUp();
					/* The environment's bakes take the renderer's IBL baker, made with its default resources. */
					this->renderer().createDefaultResources(m_harness.resources());
					ASSERT_NE(this->renderer().iblBaker(), nullptr);
				}

				/** @brief The frame scope whose slot frameSkyAtmosphere() reads now. */
				RendererFrameScope &
				currentScope ()
				{
					auto * scope = this->renderer().frameScope(this->renderer().currentFrameIndex());
					EXPECT_NE(scope, nullptr);

					return *scope;
				}

				/** @brief The pass of one frame: the scope reset as a frame begins, the submission waited on as the slot's fence is. */
				void
				renderSky (const Renderer::SkyPassSource & sky, const Scenes::SkyState & state)
				{
					auto & scope = this->currentScope();
					ASSERT_TRUE(scope.prepareForNewFrame());
					this->renderer().renderSkyAtmosphere(scope, sky, state, 0, nullptr);
					this->device()->waitIdle("RendererSkyPassGPUTest");
				}
		};
	}

	TEST_F(RendererSkyPassGPUTest, ThePassSubmitsTheSkyIntoItsSlotAndAFrameWithoutOneClearsIt)
	{
		ASSERT_GT(this->renderer().frameScopeCount(), 0U);

		const auto atmosphere = std::make_shared< SkyAtmosphere >("PassSky", AtmosphereParameters::earth());
		const auto state = clockState();

		/* An atmosphere not created yet: nothing recorded, the slot empty. */
		this->renderSky({atmosphere, nullptr, catalogueOf(OneStar)}, state);
		EXPECT_EQ(this->renderer().frameSkyAtmosphere(), nullptr);
		EXPECT_EQ(this->renderer().frameStarField(), nullptr);

		ASSERT_TRUE(atmosphere->createOnHardware(this->renderer()));
		auto material = std::make_shared< Material::SkyAtmosphereResource >(Tests::FakeServiceProvider::instance(), "Grading");
		const auto stars = catalogueOf(OneStar);

		Tests::TraceCapture traces;
		this->renderSky({atmosphere, material, stars}, state);
		EXPECT_EQ(errorsIn(traces), 0U);

		EXPECT_EQ(this->renderer().frameSkyAtmosphere(), atmosphere);
		const auto * field = this->renderer().frameStarField();
		ASSERT_NE(field, nullptr);
		EXPECT_EQ(field->catalogue, stars);
		EXPECT_EQ(field->planetCount, 8U);

		/* The frame texture the pass wrote holds the clock's sun and its bodies, capped. */
		const auto frame = this->readTexels(atmosphere->frameTexture());
		ASSERT_EQ(frame.size(), SkyAtmosphere::FrameTexels);
		EXPECT_NEAR(frame[0][1], 0.6F, 1e-6F);
		EXPECT_NEAR(frame[0][2], 0.8F, 1e-6F);
		EXPECT_NEAR(frame[0][3], std::cos(0.3 * std::numbers::pi / 180.0), 1e-6);
		EXPECT_FLOAT_EQ(frame[1][0], 100000.0F);
		EXPECT_FLOAT_EQ(frame[1][1], 90000.0F);
		EXPECT_FLOAT_EQ(frame[1][2], 80000.0F);
		EXPECT_FLOAT_EQ(frame[2][0], 4.0F);
		EXPECT_FLOAT_EQ(frame[2][1], 8.0F);

		/* The environment took its first stage, told it was submitted. */
		EXPECT_FALSE(atmosphere->environment().isDisabled());
		EXPECT_NE(atmosphere->environment().stage(), 0U);

		/* Without a catalogue the sky is kept and the star field is not; without a sky both are cleared. */
		this->renderSky({atmosphere, material, nullptr}, state);
		EXPECT_EQ(this->renderer().frameSkyAtmosphere(), atmosphere);
		EXPECT_EQ(this->renderer().frameStarField(), nullptr);

		this->renderSky({}, state);
		EXPECT_EQ(this->renderer().frameSkyAtmosphere(), nullptr);
		EXPECT_EQ(this->renderer().frameStarField(), nullptr);
	}

	TEST_F(RendererSkyPassGPUTest, EightFramesCompleteACycleWhoseSkyIsPublished)
	{
		const auto atmosphere = std::make_shared< SkyAtmosphere >("CycleSky", AtmosphereParameters::earth());
		ASSERT_TRUE(atmosphere->createOnHardware(this->renderer()));
		const auto state = clockState();

		Tests::TraceCapture traces;
		bool published = false;

		/* One stage a frame: a publication comes within the cycle's frames, each submission waited on like a frame's fence. */
		for ( uint32_t frame = 0; frame < 12 && !published; ++frame )
		{
			this->renderSky({atmosphere, nullptr, nullptr}, state);
			published = atmosphere->environment().takePublication().has_value();
		}

		ASSERT_TRUE(published);
		EXPECT_EQ(errorsIn(traces), 0U);

		/* The sun turned by 6°: the whole cycle in one frame, offered to the scene at once. Without descriptor
		 * indexing the scene's set does not adopt it (said once); the adoption itself replaces the set's cubemaps. */
		auto turned = state;
		const float angle = 6.0F * std::numbers::pi_v< float > / 180.0F;
		const float elevation = std::atan2(0.6F, 0.8F) + angle;
		turned.sunDirection = {0.0F, std::sin(elevation), std::cos(elevation)};

		Scenes::BindlessTextureSet textures;
		const std::shared_ptr< Vulkan::TextureInterface > placeholder = this->renderer().defaultTextureCubemap();
		textures.setEnvironmentCubemap(placeholder);

		auto & scope = this->currentScope();
		ASSERT_TRUE(scope.prepareForNewFrame());
		this->renderer().renderSkyAtmosphere(scope, {atmosphere, nullptr, nullptr}, turned, 0, &textures);
		this->device()->waitIdle("RendererSkyPassGPUTest");

		auto & environment = atmosphere->environment();
		EXPECT_TRUE(environment.recordedWholeCycle());
		ASSERT_TRUE(environment.immediatePublication().has_value());
		EXPECT_TRUE(environment.immediatePublication()->largeChange);
		EXPECT_TRUE(traces.anyContains("the sky's environment is baked, but scenes do not adopt it"));
		EXPECT_EQ(textures.environmentCubemap(), placeholder);

		ASSERT_TRUE(adoptImmediateSkyEnvironment(textures, environment, placeholder));
		EXPECT_EQ(textures.environmentCubemap().get(), static_cast< const Vulkan::TextureInterface * >(environment.immediatePublication()->capture.get()));

		/* A set whose cubemap changed since the pass read it (another background's) keeps that one. */
		const std::shared_ptr< Vulkan::TextureInterface > another = environment.immediatePublication()->irradiance;
		Scenes::BindlessTextureSet other;
		other.setEnvironmentCubemap(another);
		EXPECT_FALSE(adoptImmediateSkyEnvironment(other, environment, placeholder));
		EXPECT_EQ(other.environmentCubemap(), another);
	}
}
