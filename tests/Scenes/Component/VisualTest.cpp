/*
 * Checks what a visual component brings to a static entity, namely a renderable instance, render
 * bounds and a place in the scene's rendering octree, and that all but the last are seen to go
 * when it is removed. The tests share a fixture with one scene, one entity and one renderable, and
 * move time on through runCycle(). Changes made on the entity stay on the logic side until a cycle
 * is published, so what a frame draws depends on whether it is read before or after that call.
 * Animation time and entity sleep are checked by counting cycles of 1/60 second.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "Base/Severity.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/SceneTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "VisualTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Graphics::RenderableInstance::Lighting;
		using Tests::BoxedRenderable;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		/* A static entity at (1, 2, 3) in a scene with octrees, and a renderable spanning (-1, -1, -1)-(1, 1, 1). */
		class VisualTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// The entity is created by a member initializer, so a failure can first be
					// asserted here. A fatal failure in SetUp() keeps the test body from running,
					// and the bodies dereference m_entity unchecked.
					ASSERT_NE(m_entity, nullptr);
				}

				/** @brief One logic cycle then its publication: the rendering thread reads the new slot. */
				void
				runCycle ()
				{
					// Incremented before use: the first cycle is number 1 and no number repeats
					// within a test. Publishing must come second, or the rendering side would get
					// the state of the previous cycle.
					m_scene.processLogics(++m_engineCycle, false);
					m_scene.publishStateForRendering();
				}

				[[nodiscard]]
				size_t
				renderingOctreeElements () const
				{
					// Held until the return, so the null check and the count see the same octree.
					// A scene without a rendering octree counts as 0, like an empty one.
					const Base::MutexLock lock{m_scene.renderingOctreeMutex()};

					return m_scene.renderingOctree() != nullptr ? m_scene.renderingOctree()->subtreeElementCount() : 0;
				}

				// Must stay declared before m_entity, whose initializer creates the entity in this
				// scene.
				Scene m_scene{Tests::makeScene("VisualScene", 1000.0F)};
				std::shared_ptr< StaticEntity > m_entity{m_scene.createStaticEntity("Crate", Frame{Vector3{1.0F, 2.0F, 3.0F}})};
				std::shared_ptr< BoxedRenderable > m_renderable{std::make_shared< BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F})};
				uint64_t m_engineCycle{0};
		};

		TEST_F(VisualTest, ItsUniqueInstanceIsLitOnlyWhenAskedAndRegistersItsEntityForRendering)
		{
			Tests::NotificationJournal journal;
			// Observing starts before the builds, otherwise the creation notifications would be
			// missed.
			journal.observe(m_entity.get());

			const auto lit = m_entity->componentBuilder< Visual >("Lit").build(m_renderable, Lighting::Enabled);
			const auto unlit = m_entity->componentBuilder< Visual >("Unlit").build(m_renderable, Lighting::Disabled);
			ASSERT_NE(lit, nullptr);
			ASSERT_NE(unlit, nullptr);

			// The getter gives the abstract type; the cast yields null if the visual made another
			// kind of instance.
			const auto instance = std::dynamic_pointer_cast< Graphics::RenderableInstance::Unique >(lit->getRenderableInstance());
			ASSERT_NE(instance, nullptr);
			EXPECT_EQ(instance->renderable(), m_renderable.get());
			EXPECT_TRUE(instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::EnableLighting));
			EXPECT_FALSE(unlit->getRenderableInstance()->isFlagEnabled(Graphics::RenderableInstance::Abstract::EnableLighting));
			EXPECT_STREQ(lit->getComponentType(), "Visual");

			/* Its arrival is announced with the visual itself, by its own class. */
			const auto payload = journal.payloadOf(AbstractEntity::VisualCreated);
			const auto * announced = payload.get< std::shared_ptr< Visual > >();
			ASSERT_NE(announced, nullptr);
			// Two visuals were built under the journal and the expected one is the first, so the
			// payload looked up is the earliest, not the latest.
			EXPECT_EQ(announced->get(), lit.get());

			/* The entity now draws something, over the renderable's bounds placed at its frame. */
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
			const auto worldBox = m_entity->getWorldRenderBoundingBox();
			ASSERT_TRUE(worldBox.isValid());
			// On x, 1 - 1 = 0; on z, 3 + 1 = 4.
			EXPECT_FLOAT_EQ(worldBox.minimum[0], 0.0F);
			EXPECT_FLOAT_EQ(worldBox.maximum[2], 4.0F);

			this->runCycle();
			// Both visuals sit on one entity, which the octree holds once: 1, not 2.
			EXPECT_EQ(this->renderingOctreeElements(), 1U);
		}

		TEST_F(VisualTest, TheInstanceFollowsTheEntityThroughThePublishedFrame)
		{
			const auto visual = m_entity->componentBuilder< Visual >("Body").build(m_renderable, Lighting::Enabled);
			ASSERT_NE(visual, nullptr);
			const auto instance = visual->getRenderableInstance();
			ASSERT_NE(instance, nullptr);
			// Publishes the starting place, so that the first drawn frame has a state to read
			// before the move below.
			this->runCycle();

			m_entity->setPosition({4.0F, -5.0F, 6.0F}, Base::Math::TransformSpace::World);
			m_entity->setScalingFactor({2.0F, 2.0F, 2.0F});

			/* A frame of the rendering thread: the corner (1, 1, 1) as a draw places it, and as the scene's table stages it. */
			struct Drawn
			{
				Vector4 corner;
				Vector4 stagedCorner;
			};

			const auto drawFrame = [&] {
				m_scene.beginRenderFrame();
				// Taken once inside the render frame and used for the world coordinates, the
				// staging and the draw matrix alike; different slots could mix two published
				// states.
				const auto slot = m_scene.renderReadSlot();
				const auto * world = &m_entity->getWorldCoordinatesStateForRendering(slot);
				auto & transforms = m_scene.instanceTransforms();
				transforms.beginFrame(0);
				// Staging comes before the read of transformIndex() and of the table entry below,
				// which rely on it.
				instance->stageInstanceTransforms(transforms, world, {}, slot, true);
				const Vector4 corner{1.0F, 1.0F, 1.0F, 1.0F};
				const Drawn drawn{instance->drawModelMatrix(world, {}, slot) * corner, transforms.entries().at(instance->transformIndex()).current * corner};
				m_scene.endRenderFrame();

				return drawn;
			};

			/* Until the cycle is published, the frames being drawn keep the old place. */
			const auto before = drawFrame();
			// The old place at scale 1: (1, 2, 3) + (1, 1, 1) = (2, 3, 4).
			EXPECT_FLOAT_EQ(before.corner[0], 2.0F);
			EXPECT_FLOAT_EQ(before.corner[1], 3.0F);
			EXPECT_FLOAT_EQ(before.corner[2], 4.0F);

			this->runCycle();
			const auto after = drawFrame();
			// Scaled, then moved: 4 + 2 = 6, -5 + 2 = -3, 6 + 2 = 8, and w stays 1.
			const Vector4 expected{6.0F, -3.0F, 8.0F, 1.0F};

			for ( size_t axis = 0; axis < 4; ++axis )
			{
				EXPECT_FLOAT_EQ(after.corner[axis], expected[axis]) << "axis " << axis;
				EXPECT_FLOAT_EQ(after.stagedCorner[axis], expected[axis]) << "axis " << axis;
			}
		}

		TEST_F(VisualTest, AnAnimatedMaterialPlaysFromTheEntitysBirth)
		{
			Tests::FakeMaterial still{false, Graphics::BlendingMode::None};
			Tests::FakeMaterial animated{false, Graphics::BlendingMode::None};
			// More than one frame is what makes this material count as animated in these tests.
			animated.frames = 4;

			/* Born half a second into the scene's life. */
			for ( int cycle = 0; cycle < 30; ++cycle )
			{
				this->runCycle();
			}

			const auto late = m_scene.createStaticEntity("Late", Frame{});
			ASSERT_NE(late, nullptr);
			// In milliseconds: 30 cycles of 1/60 second are exactly 500. Steps cut to 16 ms would
			// add up to 480.
			ASSERT_EQ(late->birthTime(), 500U);

			const auto stillRenderable = std::make_shared< BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F});
			stillRenderable->materials = {&still};
			const auto animatedRenderable = std::make_shared< BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F});
			// The animated material comes second, so looking at the first one alone would miss it.
			animatedRenderable->materials = {&still, &animated};

			const auto stillVisual = late->componentBuilder< Visual >("Still").build(stillRenderable, Lighting::Enabled);
			const auto animatedVisual = late->componentBuilder< Visual >("Animated").build(animatedRenderable, Lighting::Enabled);
			ASSERT_NE(stillVisual, nullptr);
			ASSERT_NE(animatedVisual, nullptr);

			for ( int cycle = 0; cycle < 60; ++cycle )
			{
				this->runCycle();
			}

			/* One second later (60 cycles), measured from the birth, not from the scene's start. */
			EXPECT_EQ(animatedVisual->getRenderableInstance()->animationTime(), 1000U);
			// The scene is at 1500 ms by now, yet without an animated material the time stays at
			// zero, even on the same entity.
			EXPECT_EQ(stillVisual->getRenderableInstance()->animationTime(), 0U);
		}

		TEST_F(VisualTest, ItsEntitySleepsOnceTheRenderableIsLoadedUnlessAMaterialIsAnimated)
		{
			Tests::FakeMaterial still{false, Graphics::BlendingMode::None};
			Tests::FakeMaterial animated{false, Graphics::BlendingMode::None};
			animated.frames = 4;

			struct Case
			{
				const char * name;
				const Graphics::Material::Interface * material;
				bool loaded;
				// Awake static entities expected in the whole scene after ten cycles, the crate
				// included.
				size_t awakeAfter;
			};

			// The loading case uses the still material, so only the unfinished load can keep its
			// entity awake.
			const std::array< Case, 3 > cases{{
				{"still", &still, true, 0},
				{"animated", &animated, true, 1},
				{"loading", &still, false, 1},
			}};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.name);

				const auto entity = m_scene.createStaticEntity(testCase.name, Frame{Vector3{10.0F, 0.0F, 0.0F}});
				const auto renderable = std::make_shared< BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F}, testCase.loaded);
				renderable->materials = {testCase.material};
				ASSERT_NE(entity->componentBuilder< Visual >("Body").build(renderable, Lighting::Enabled), nullptr);

				for ( int cycle = 0; cycle < 10; ++cycle )
				{
					this->runCycle();
				}

				/* The fixture's crate has no component: it sleeps. */
				EXPECT_EQ(m_scene.awakeStaticEntityCount(), testCase.awakeAfter);

				if ( !testCase.loaded )
				{
					/* Loaded while its entity is awake: one more cycle, then it sleeps. */
					ASSERT_TRUE(renderable->finishLoading());
					ASSERT_TRUE(renderable->isLoaded());
					this->runCycle();
					this->runCycle();
					EXPECT_EQ(m_scene.awakeStaticEntityCount(), 0U);
				}

				// Each case must leave the scene as it found it: the animated entity, still awake,
				// would make the loading case count 2 instead of 1.
				ASSERT_TRUE(m_scene.removeStaticEntity(testCase.name));
			}
		}

		TEST_F(VisualTest, RemovalReleasesTheInstanceAndTheEntityDrawsNothingMore)
		{
			// Weak, so that the test does not itself keep alive the instance whose release it
			// checks.
			std::weak_ptr< Graphics::RenderableInstance::Abstract > instance;

			{
				// The inner scope drops this pointer before the removal; held longer, it would
				// keep the visual, and its instance with it, alive.
				const auto visual = m_entity->componentBuilder< Visual >("Body").build(m_renderable, Lighting::Enabled);
				ASSERT_NE(visual, nullptr);
				instance = visual->getRenderableInstance();
			}

			this->runCycle();
			ASSERT_FALSE(instance.expired());

			ASSERT_TRUE(m_entity->removeComponent("Body"));
			// Checked with no cycle in between: the removal itself must let go of the last owner.
			EXPECT_TRUE(instance.expired());
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
			EXPECT_FALSE(m_entity->getWorldRenderBoundingBox().isValid());
		}

		TEST_F(VisualTest, WithoutARenderableItHasNoInstanceAndIsToldOnce)
		{
			// Must exist before the build, during which the error is traced.
			const Tests::TraceCapture traces;

			const auto visual = m_entity->componentBuilder< Visual >("Ghost").build(std::shared_ptr< const Graphics::Renderable::Abstract >{}, Lighting::Enabled);
			// A null renderable does not make the build fail: the component exists, with no
			// instance and invalid bounds.
			ASSERT_NE(visual, nullptr);

			EXPECT_EQ(traces.count(Base::Severity::Error, "Visual", "Visual 'Ghost' of entity 'Crate' has no renderable: it will draw nothing !"), 1U);
			EXPECT_EQ(visual->getRenderableInstance(), nullptr);
			EXPECT_FALSE(visual->renderBoundingBox().isValid());
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));

			/* Its logic has nothing to do and must not reach for an instance. */
			this->runCycle();
			// The component stays attached after a cycle, although it draws nothing.
			EXPECT_TRUE(m_entity->containsComponent("Ghost"));
		}
	}
}
