/*
 * Renders frames of a small scene through the test fixture, then reads the scene's stack slot by
 * slot and counts the captured trace lines. The first four tests share one path: adjust settings
 * or the stack, build the content, open a trace capture, run frames, then check. The last two
 * leave frame rendering out and call the pairing step directly on a local stack, with doubles that
 * record what they are handed. The scene, its settings and the cloud volume persist within a test,
 * so the order of steps and of table cases matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/Severity.hpp"
#include "Graphics/Effects/Atmosphere/AerialPerspective.hpp"
#include "Graphics/Effects/Atmosphere/StarField.hpp"
#include "Graphics/Effects/Atmosphere/VolumetricClouds.hpp"
#include "Graphics/Effects/Lighting/LightGlints.hpp"
#include "Graphics/PostProcessStack.hpp"
#include "Graphics/Renderable/DynamicSkyResource.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "PrimaryServices.hpp"
#include "Scenes/Component/CelestialClock.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "SceneFrameTesting.hpp"
#include "Settings.hpp"
#include "Support/EffectDoubles.hpp"
#include "Support/TextureDouble.hpp"

/*
 * The scene's own effects reach its stack through the renderer's frame: a scene under a physical sky that draws a star
 * catalogue, with a lamp whose source is visible, files the aerial perspective, the star field and the light glints,
 * each once with its Info line; a false setting is traced once and never files for that stack, a host's own aerial
 * perspective is kept, and a cloud volume files the clouds only when their setting is on, with the march settings.
 * The pairings between slots are wired every frame: the clouds' transmittance into its consumers, the occlusion lane
 * from the indirect diffuse light into the ambient occlusion, each only while both ends are there and created.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Base::Severity;
		using Graphics::EffectSlot;
		using Graphics::PostProcessStack;
		using Graphics::Effects::Atmosphere::AerialPerspective;
		using Graphics::Effects::Atmosphere::VolumetricClouds;
		using Vector3 = Base::Math::Vector< 3, float >;

		constexpr uint32_t FrameSize{32};
		// The tag and texts below are matched against the captured traces. When the traced wording
		// changes, they must change too: a check for one line would fail, but a check for zero
		// lines would go on passing without testing anything.
		constexpr auto Tag{PostProcessStack::TracerTag};
		constexpr auto AerialFiled{"The scene is under a physical sky: its aerial perspective joins the chain."};
		constexpr auto StarsFiled{"The physical sky draws a star catalogue: its star field joins the chain."};
		constexpr auto GlintsFiled{"A light of the scene has a visible source: the light glints join the chain."};
		constexpr auto CloudsFiled{"The scene holds volumetric clouds: the cloud pass joins the chain."};
		const std::string AerialRefused{"The scene is under a physical sky, but 'Core/Graphics/PostProcessing/AerialPerspective/Enabled' is false: no aerial perspective."};
		const std::string CloudsRefused{"The scene holds volumetric clouds, but 'Core/Graphics/PostProcessing/Clouds/Enabled' is false: they are not drawn."};

		/** @brief An effect of a slot that answers the pairing questions as told and keeps what the stack last handed it. */
		class PairingDouble final : public Graphics::IndirectPostProcessEffect
		{
			public:

				PairingDouble (Graphics::Renderer & renderer, EffectSlot slot) noexcept : IndirectPostProcessEffect{renderer}, m_slot{slot} { }

				// Holds no resources. The tests decide whether the effect counts as created by
				// calling setCreated() themselves.
				bool create (uint32_t /*width*/, uint32_t /*height*/) override { return true; }
				void destroy () noexcept override { }

				const Vulkan::TextureInterface &
				execute (const Vulkan::CommandBuffer & /*commandBuffer*/, const Vulkan::TextureInterface & input, const Graphics::IndirectPostProcessEffect::FrameContext & /*context*/) override
				{
					return input;
				}

				[[nodiscard]] EffectSlot slot () const noexcept override { return m_slot; }
				[[nodiscard]] const char * label () const noexcept override { return "Pairing"; }

				// The answers come from public fields, so a test can change them between two
				// synchronisations and see the pairing follow.
				[[nodiscard]] bool providesOcclusionLane () const noexcept override { return providesLane; }
				// Counting the calls tells "switched off again" from "not told at all", which
				// laneEnabled alone cannot show because it is false in both cases.
				void setOcclusionLaneEnabled (bool state, float maxDistance) noexcept override { laneEnabled = state; laneDistance = maxDistance; ++laneSwitches; }
				[[nodiscard]] const Vulkan::TextureInterface * occlusionLaneTexture () const noexcept override { return ownTexture; }
				[[nodiscard]] bool consumesOcclusionLane () const noexcept override { return consumesLane; }
				[[nodiscard]] float occlusionMaxDistance () const noexcept override { return 2.5F; }
				void setOcclusionLaneSource (const Vulkan::TextureInterface * texture) noexcept override { laneSource = texture; }
				[[nodiscard]] const Vulkan::TextureInterface * cloudTransmittanceTexture () const noexcept override { return ownTexture; }
				[[nodiscard]] bool consumesCloudTransmittance () const noexcept override { return consumesTransmittance; }
				void setCloudTransmittanceSource (const Vulkan::TextureInterface * texture) noexcept override { transmittanceSource = texture; }

				bool providesLane{false};
				bool consumesLane{false};
				bool consumesTransmittance{false};
				// Serves as both the lane and the transmittance texture, since each test gives a
				// double one role. The pointer is not owning: the texture must outlive the
				// double's use.
				const Vulkan::TextureInterface * ownTexture{nullptr};
				/* What the stack handed: a sentinel until it does. */
				bool laneEnabled{false};
				// Negative, so it cannot be mistaken for the 2.5 that occlusionMaxDistance()
				// answers.
				float laneDistance{-1.0F};
				uint32_t laneSwitches{0};
				// Null is a value the stack really hands over, so it cannot also mean "never
				// called"; the address of Untouched does that.
				const Vulkan::TextureInterface * laneSource{&Untouched};
				const Vulkan::TextureInterface * transmittanceSource{&Untouched};

				// Only its address is compared. Being static, it gives all doubles the same
				// sentinel, and the member initialisers above may use it although it is declared
				// after them.
				static inline const Tests::TextureDouble Untouched{nullptr, nullptr, nullptr};

			private:

				EffectSlot m_slot;
		};

		class SceneEffectsFilingFrameTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				SceneEffectsFilingFrameTest () : Fixture{FrameSize, "Skyward", 100.0F} { }

				void
				prepareStores (Tests::ResourcesEnvironment & environment) override
				{
					// The file name has to match the "StarCatalogue" value used in
					// buildSkyAndLamp(). A single star is enough for the sky to have a catalogue
					// to draw.
					environment.writeData("StarCatalogues/Bright.json", R"({"format": "OvalisStarCatalogue", "version": 1, "stars": [[101.287, -16.716, -1.44, 0.0]]})");
				}

				void
				TearDown () override
				{
					// Lets the GPU finish the submitted frames before anything they use is
					// released. The check covers a renderer that has no device to wait for.
					if ( this->renderer().device() != nullptr )
					{
						this->renderer().device()->waitIdle("SceneEffectsFilingFrameTest");
					}

					// The component was built on a reference to its entity, so the fixture's own
					// share goes before the base class tears the rest down.
					m_cloud.reset();
					Fixture::TearDown();
				}

				void
				setSetting (const char * key, bool value)
				{
					this->renderer().primaryServices().settings().set< bool >(key, value);
				}

				/** @brief A physical sky over the "Bright" catalogue as the background, a clock to give it its sky, and a lamp with a visible source. */
				void
				buildSkyAndLamp ()
				{
					const auto sky = this->loadDefinition< Graphics::Renderable::DynamicSkyResource >("Atmosphere", R"({"StarDisc": false, "StarCatalogue": "Bright"})");
					// A fatal assertion leaves only this helper, not the test that called it.
					// Callers therefore wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on
					// with half a scene.
					ASSERT_EQ(sky->status(), Resources::Status::Loaded);
					ASSERT_NE(sky->skyAtmosphere(), nullptr);
					// The resource being loaded does not settle that its atmosphere is created, so
					// this polls before the sky becomes the background.
					ASSERT_TRUE(Tests::eventually([&sky] { return sky->skyAtmosphere()->isCreated(); }));
					m_scene->setBackground(sky);

					const auto observatory = m_scene->createStaticEntity("Observatory", Frame{});
					ASSERT_NE(observatory, nullptr);
					ASSERT_NE(observatory->componentBuilder< Component::CelestialClock >("Clock").build(), nullptr);
					m_entities.push_back(observatory);

					const auto lampPost = m_scene->createStaticEntity("LampPost", Frame{Vector3{0.0F, 2.0F, -5.0F}});
					ASSERT_NE(lampPost, nullptr);
					const auto lamp = lampPost->componentBuilder< Component::PointLight >("Lamp").build();
					ASSERT_NE(lamp, nullptr);
					lamp->setIntensity(100.0F);
					// This area gives the lamp its visible source, the condition named in the
					// light glints' Info line.
					lamp->setVisibleSourceArea(0.01F);
					m_entities.push_back(lampPost);
				}

				/** @brief A cloud volume on an entity of its own. */
				void
				buildCloud ()
				{
					const auto weather = m_scene->createStaticEntity("Weather", Frame{Vector3{0.0F, 500.0F, 0.0F}});
					ASSERT_NE(weather, nullptr);
					// Made directly rather than through the component builder, then linked to the
					// entity. The member keeps a share, so a test can tell by null whether the
					// volume was already built.
					m_cloud = std::make_shared< Component::CloudVolume >("Cumulus", *weather, nullptr, Vector3{300.0F, 100.0F, 500.0F});
					ASSERT_TRUE(weather->linkComponent(m_cloud));
					m_entities.push_back(weather);
				}

				// Runs the scene logic before each render. The cycle number restarts at 1 on every
				// call: renderFrames(3) followed by renderFrames(2) passes 1, 2, 3, 1, 2.
				void
				renderFrames (int count)
				{
					for ( int frame = 0; frame < count; ++frame )
					{
						m_scene->processLogics(static_cast< size_t >(frame + 1), false);
						this->renderOneFrame();
					}
				}

				[[nodiscard]]
				PostProcessStack &
				stack ()
				{
					// Checked before the call below, because the returned reference cannot tell
					// whether the frames had brought a stack. EXPECT is used since a fatal
					// assertion cannot appear in a function that returns a value.
					EXPECT_NE(m_scene->postProcessStack(), nullptr) << "the scene's effects brought it a stack";

					return m_scene->requirePostProcessStack();
				}

				std::shared_ptr< Component::CloudVolume > m_cloud;
		};

		TEST_F(SceneEffectsFilingFrameTest, APhysicalSkyAndAVisibleSourceFileTheirEffectsOnceWithTheirInfoLines)
		{
			ASSERT_NO_FATAL_FAILURE(this->buildSkyAndLamp());
			// Opened after the scene is built, so the counts below concern the frames alone.
			Tests::TraceCapture traces;

			// More than one frame is needed to prove "once": an effect filed on every frame would
			// show up as three occupants and three Info lines.
			this->renderFrames(3);

			auto & stack = this->stack();
			ASSERT_EQ(stack.occupants(EffectSlot::AerialPerspective).size(), 1U);
			ASSERT_EQ(stack.occupants(EffectSlot::Stars).size(), 1U);
			ASSERT_EQ(stack.occupants(EffectSlot::LightGlints).size(), 1U);
			// The slot alone proves little, as any effect can answer for it, the doubles included.
			// The cast checks that the real class was filed.
			EXPECT_NE(dynamic_cast< const AerialPerspective * >(stack.occupants(EffectSlot::AerialPerspective).front().get()), nullptr);
			EXPECT_NE(dynamic_cast< const Graphics::Effects::Atmosphere::StarField * >(stack.occupants(EffectSlot::Stars).front().get()), nullptr);
			EXPECT_NE(dynamic_cast< const Graphics::Effects::Lighting::LightGlints * >(stack.occupants(EffectSlot::LightGlints).front().get()), nullptr);
			EXPECT_TRUE(stack.occupants(EffectSlot::Clouds).empty()) << "no cloud volume, no clouds";

			EXPECT_EQ(traces.count(Severity::Info, Tag, AerialFiled), 1U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, StarsFiled), 1U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, GlintsFiled), 1U);
			// Without a volume the clouds are not even considered, so no refusal is traced either.
			EXPECT_EQ(traces.count(Severity::Info, Tag, CloudsRefused), 0U);
		}

		TEST_F(SceneEffectsFilingFrameTest, AFalseSettingIsTracedOnceAndNeverFilesForThatStack)
		{
			// Set before the first frame, because that is when the stack considers the effect.
			this->setSetting(AerialPerspective::EnabledKey, false);
			ASSERT_NO_FATAL_FAILURE(this->buildSkyAndLamp());
			Tests::TraceCapture traces;

			this->renderFrames(3);

			/* Turned on again: the stack considered it already. */
			this->setSetting(AerialPerspective::EnabledKey, true);
			// Five frames in all: the refusal still counts 1 and the filing 0, even though the
			// last two ran with the setting on.
			this->renderFrames(2);

			auto & stack = this->stack();
			EXPECT_TRUE(stack.occupants(EffectSlot::AerialPerspective).empty());
			EXPECT_EQ(traces.count(Severity::Info, Tag, AerialRefused), 1U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, AerialFiled), 0U);
			EXPECT_EQ(stack.occupants(EffectSlot::Stars).size(), 1U) << "the others are filed all the same";
			EXPECT_EQ(stack.occupants(EffectSlot::LightGlints).size(), 1U);
		}

		TEST_F(SceneEffectsFilingFrameTest, AHostsOwnAerialPerspectiveIsKeptWithoutAWord)
		{
			const auto own = Tests::makeEffect(this->renderer(), EffectSlot::AerialPerspective, "HostAerialPerspective");
			// The host's effect has to sit in the slot before the first frame, on the same stack
			// that the frames will use.
			m_scene->requirePostProcessStack().addEffect(own);
			ASSERT_NO_FATAL_FAILURE(this->buildSkyAndLamp());
			Tests::TraceCapture traces;

			this->renderFrames(2);

			auto & stack = this->stack();
			ASSERT_EQ(stack.occupants(EffectSlot::AerialPerspective).size(), 1U);
			// Compares the pointers, so an equivalent replacement would fail as well.
			EXPECT_EQ(stack.occupants(EffectSlot::AerialPerspective).front(), own);
			EXPECT_EQ(traces.count(Severity::Info, Tag, AerialFiled), 0U);
			EXPECT_EQ(traces.count(Severity::Info, Tag, AerialRefused), 0U);
			// Shows that the frames did file effects into the host's stack, so the silence about
			// the aerial perspective concerns that slot only.
			EXPECT_EQ(traces.count(Severity::Info, Tag, StarsFiled), 1U);
		}

		/* Off by default; on, the march settings are read (a count out of range gives its default with a warning). */
		TEST_F(SceneEffectsFilingFrameTest, ACloudVolumeFilesTheCloudsOnlyWhenTheirSettingIsOn)
		{
			// The three counts are read only when setOn is true; the zeros of the default case are
			// placeholders.
			struct Case
			{
				const char * name;
				bool setOn;
				uint32_t stepCount;
				uint32_t lightStepCount;
				uint32_t expectedStepCount;
			};

			// The default case must stay first: nothing turns the setting off again, so after the
			// "on" case it would no longer see the default.
			for ( const auto & testCase : {Case{"default", false, 0, 0, 0}, Case{"on", true, 96, 12, 96}, Case{"on, steps out of range", true, 1000, 12, VolumetricClouds::DefaultStepCount}} )
			{
				SCOPED_TRACE(testCase.name);

				/* A new stack considers the clouds afresh. */
				m_scene->setPostProcessStack(nullptr);
				auto & settings = this->renderer().primaryServices().settings();

				if ( testCase.setOn )
				{
					settings.set< bool >(PostProcessStack::CloudsEnabledKey, true);
					settings.set< uint32_t >(PostProcessStack::CloudStepCountKey, testCase.stepCount);
					settings.set< uint32_t >(PostProcessStack::CloudLightStepCountKey, testCase.lightStepCount);
					settings.set< float >(PostProcessStack::CloudGroundAlbedoKey, 0.35F);
				}

				// The volume outlives the change of stack, so it is built once; a second call
				// would add another "Weather" entity.
				if ( m_cloud == nullptr )
				{
					ASSERT_NO_FATAL_FAILURE(this->buildCloud());
				}

				// One capture per case, so each count of 1 belongs to that case's new stack.
				Tests::TraceCapture traces;
				this->renderFrames(2);

				const auto & occupants = this->stack().occupants(EffectSlot::Clouds);

				if ( !testCase.setOn )
				{
					EXPECT_TRUE(occupants.empty());
					EXPECT_EQ(traces.count(Severity::Info, Tag, CloudsRefused), 1U);

					continue;
				}

				ASSERT_EQ(occupants.size(), 1U);
				EXPECT_EQ(traces.count(Severity::Info, Tag, CloudsFiled), 1U);
				const auto * clouds = dynamic_cast< const VolumetricClouds * >(occupants.front().get());
				ASSERT_NE(clouds, nullptr);
				// 96 comes through unchanged, while 1000 lies above the limit of 512 and gives
				// DefaultStepCount.
				EXPECT_EQ(clouds->stepCount(), testCase.expectedStepCount);
				EXPECT_EQ(clouds->lightStepCount(), testCase.lightStepCount);
				EXPECT_FLOAT_EQ(clouds->groundAlbedo(), 0.35F);
				// Compares two booleans: for 96 the warning must be absent, for 1000 it must be
				// present.
				EXPECT_EQ(traces.anyContains(std::string{"'"} + PostProcessStack::CloudStepCountKey + "' = 1000 is outside [1, 512]"), testCase.stepCount != testCase.expectedStepCount) << "only the bad count is warned";
			}
		}

		/* The clouds' transmittance reaches each consumer while the cloud occupant is created and the set holds a volume. */
		TEST_F(SceneEffectsFilingFrameTest, TheCloudTransmittanceReachesItsConsumersOnlyFromACreatedCloudOverAVolume)
		{
			// Declared before the stack and the doubles, which keep plain pointers to it, so it is
			// destroyed after them.
			const Tests::TextureDouble transmittance{nullptr, nullptr, nullptr};
			PostProcessStack stack;
			const auto clouds = std::make_shared< PairingDouble >(this->renderer(), EffectSlot::Clouds);
			clouds->ownTexture = &transmittance;
			stack.addEffect(clouds);
			std::vector< std::shared_ptr< PairingDouble > > consumers;

			for ( const auto slot : {EffectSlot::VolumetricLight, EffectSlot::Stars, EffectSlot::LensFlare} )
			{
				consumers.push_back(std::make_shared< PairingDouble >(this->renderer(), slot));
				consumers.back()->consumesTransmittance = true;
				consumers.back()->setCreated(true);
				stack.addEffect(consumers.back());
			}

			/* A fog that does not consume it is left alone. */
			const auto fog = std::make_shared< PairingDouble >(this->renderer(), EffectSlot::Fog);
			stack.addEffect(fog);

			ASSERT_NO_FATAL_FAILURE(this->buildCloud());
			// The scene's own set, which holds the volume just built; the empty one below differs
			// only in having none.
			const auto * set = &m_scene->cloudSet();
			const CloudSet empty;

			struct Case
			{
				const char * name;
				const CloudSet * cloudSet;
				bool cloudsCreated;
				bool consumerCreated;
				const Vulkan::TextureInterface * expected;
			};

			for ( const auto & testCase : {
				// Runs first so that every consumer holds the texture. The next case then proves
				// that the source is taken back to null, and the later ones that it is not handed
				// out again.
				Case{"all there", set, true, true, &transmittance},
				Case{"no cloud set", nullptr, true, true, nullptr},
				Case{"a set without volumes", &empty, true, true, nullptr},
				Case{"the clouds not created", set, false, true, nullptr},
				Case{"the consumer not created", set, true, false, nullptr}} )
			{
				SCOPED_TRACE(testCase.name);
				clouds->setCreated(testCase.cloudsCreated);

				for ( const auto & consumer : consumers )
				{
					consumer->setCreated(testCase.consumerCreated);
				}

				// Called directly, without a frame, so that the created states set by hand are
				// exactly what the pairing sees.
				stack.syncSlotPairings(testCase.cloudSet);

				for ( const auto & consumer : consumers )
				{
					EXPECT_EQ(consumer->transmittanceSource, testCase.expected) << static_cast< int >(consumer->slot());
				}

				// Still the sentinel, not null: an effect that does not consume the transmittance
				// must not be called at all.
				EXPECT_EQ(fog->transmittanceSource, &PairingDouble::Untouched);
			}
		}

		/* The lane runs while both ends answer for it and are created; otherwise it is switched off on the provider at once. */
		TEST_F(SceneEffectsFilingFrameTest, TheOcclusionLaneRunsOnlyWhileBothEndsAreCreatedAndAnswerForIt)
		{
			const Tests::TextureDouble lane{nullptr, nullptr, nullptr};
			PostProcessStack stack;
			const auto provider = std::make_shared< PairingDouble >(this->renderer(), EffectSlot::IndirectDiffuse);
			provider->ownTexture = &lane;
			const auto consumer = std::make_shared< PairingDouble >(this->renderer(), EffectSlot::AmbientOcclusion);
			stack.addEffect(provider);
			stack.addEffect(consumer);

			struct Case
			{
				const char * name;
				bool provides;
				bool providerCreated;
				bool consumes;
				bool consumerCreated;
				bool running;
			};

			for ( const auto & testCase : {
				// The order matters: the lane runs again before the "consumer not created" case,
				// so that case also starts from a running lane and shows it being stopped.
				Case{"both ready", true, true, true, true, true},
				Case{"the consumer stops consuming", true, true, false, true, false},
				Case{"both ready again", true, true, true, true, true},
				Case{"the consumer not created", true, true, true, false, false},
				Case{"the provider not created", true, false, true, true, false},
				Case{"no provision", false, true, true, true, false}} )
			{
				SCOPED_TRACE(testCase.name);
				provider->providesLane = testCase.provides;
				provider->setCreated(testCase.providerCreated);
				consumer->consumesLane = testCase.consumes;
				consumer->setCreated(testCase.consumerCreated);
				// Taken just before the synchronisation, so the check below sees this case's calls
				// only.
				const auto switches = provider->laneSwitches;

				// No cloud set is needed here: the lane does not depend on the clouds.
				stack.syncSlotPairings(nullptr);

				if ( testCase.running )
				{
					EXPECT_TRUE(provider->laneEnabled);
					EXPECT_FLOAT_EQ(provider->laneDistance, 2.5F) << "the consumer's reach";
					EXPECT_EQ(consumer->laneSource, &lane);

					continue;
				}

				/* A provider that offers no lane is not told; one that does is switched off. */
				EXPECT_EQ(provider->laneSwitches, testCase.provides ? switches + 1 : switches);
				EXPECT_FALSE(provider->laneEnabled);

				// A consumer that still asks for the lane must be handed null, so it does not keep
				// a texture that is no longer filled. One that stopped asking is not checked.
				if ( testCase.consumes )
				{
					EXPECT_EQ(consumer->laneSource, nullptr);
				}
			}
		}
	}
}
