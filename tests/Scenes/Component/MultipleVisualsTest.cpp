/*
 * Exercises a component that draws one renderable several times, once per local frame. The fixture
 * starts a window-less renderer, then a scene and an entity, and build() attaches the component to
 * that entity. The tests follow the frames into the instance's records, where they are combined
 * with the entity's place, and after a logic cycle and a region sync into the buffer region read
 * back. They also cover the local and world bounds, refused frame lists, bad construction
 * arguments, and the instance's release on removal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Manager.hpp"
#include "Base/Severity.hpp"
#include "Graphics/RenderableInstance/Multiple.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/MultipleVisuals.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "VisualTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Graphics::RenderableInstance::Lighting;
		using Graphics::RenderableInstance::Multiple;
		using Vector3 = Base::Math::Vector< 3, float >;
		using Frame = Base::Math::CartesianFrame< float >;

		/** @brief The translation and the diagonal scale of one record (column-major model matrix first). */
		struct Placement
		{
			Vector3 position;
			Vector3 scale;
		};

		// Skips to the record by its stride in floats, then reads a 4 × 4 column-major matrix: the
		// translation is in elements 12 to 14, the diagonal in 0, 5 and 10. The diagonal equals
		// the scale only while the matrix holds no rotation, so the test that turns the entity
		// uses the position alone.
		[[nodiscard]]
		Placement
		recordPlacement (const std::vector< float > & records, uint32_t recordFloats, size_t index)
		{
			const float * record = records.data() + index * recordFloats;

			return {{record[12], record[13], record[14]}, {record[0], record[5], record[10]}};
		}

		/** @brief The test's entity stands at (10, 0, 0), unturned: each record is its local frame moved by that much. */
		const Vector3 EntityPosition{10.0F, 0.0F, 0.0F};

		// Valid only while the entity stands unturned at EntityPosition: a local x of -4 is
		// expected at 6 in the record.
		void
		expectPlacements (const std::vector< float > & records, uint32_t recordFloats, const std::vector< Frame > & frames)
		{
			// Guards the raw pointer reads below. More floats than needed are accepted; fewer
			// would have recordPlacement() read past the end.
			ASSERT_GE(records.size(), frames.size() * recordFloats);

			for ( size_t index = 0; index < frames.size(); ++index )
			{
				const auto placement = recordPlacement(records, recordFloats, index);

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					EXPECT_FLOAT_EQ(placement.position[axis], EntityPosition[axis] + frames[index].position()[axis]) << "record " << index << ", axis " << axis;
					EXPECT_FLOAT_EQ(placement.scale[axis], frames[index].scalingFactor()[axis]) << "record " << index << ", axis " << axis;
				}
			}
		}

		/* A scene over a started window-less renderer (the instances get their buffers), one entity, three copies. */
		class MultipleVisualsTest : public ::testing::Test
		{
			protected:

				// The order matters: the scene is built on the renderer the harness has started,
				// and the entity is created by the scene. A failed ASSERT here keeps the test body
				// from running.
				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());
					m_scene = std::make_unique< Scene >(m_harness.renderer(), m_audio, "MultipleVisualsScene", 1000.0F);
					m_entity = m_scene->createStaticEntity("Cell", Frame{EntityPosition});
					ASSERT_NE(m_entity, nullptr);
				}

				// Lets go of the entity before its scene, and of both while the harness and the
				// audio manager still exist.
				void
				TearDown () override
				{
					m_entity.reset();
					m_scene.reset();
				}

				// The span only views the caller's frames, which live until the call ends. The
				// name matters to callers: it appears in the error messages and is the key for
				// removal.
				[[nodiscard]]
				std::shared_ptr< MultipleVisuals >
				build (const std::vector< Frame > & frames, const std::string & name = "Copies")
				{
					return m_entity->componentBuilder< MultipleVisuals >(name).build(m_renderable, std::span< const Frame >{frames}, Lighting::Enabled);
				}

				// The harness and the audio manager come before the scene that is constructed with
				// them, so they are destroyed after it.
				Tests::RendererHarness m_harness{{"--window-less"}};
				Audio::Manager m_audio;
				std::unique_ptr< Scene > m_scene;
				std::shared_ptr< StaticEntity > m_entity;
				// A cube reaching 1 from its centre on every axis: the bounds expected in the
				// tests are derived from this size and the frames.
				std::shared_ptr< Tests::BoxedRenderable > m_renderable{std::make_shared< Tests::BoxedRenderable >(Vector3{-1.0F, -1.0F, -1.0F}, Vector3{1.0F, 1.0F, 1.0F})};
				/* Three copies along X, the last one twice as large. */
				std::vector< Frame > m_frames{Frame{Vector3{-4.0F, 0.0F, 0.0F}}, Frame{Vector3{0.0F, 1.0F, 0.0F}}, Frame{Vector3{5.0F, 0.0F, -2.0F}, Vector3{2.0F, 2.0F, 2.0F}}};
		};

		TEST_F(MultipleVisualsTest, EachLocalFrameBecomesOneRecordOfTheInstanceAndTheBoundsCoverThemAll)
		{
			// Must observe the entity before the build, since the creation notice is sent during
			// it.
			Tests::NotificationJournal journal;
			journal.observe(m_entity.get());

			const auto visuals = this->build(m_frames);
			ASSERT_NE(visuals, nullptr);
			EXPECT_STREQ(visuals->getComponentType(), "MultipleVisuals");

			/* Its arrival is announced with the component itself, by its own class. */
			const auto payload = journal.payloadOf(AbstractEntity::MultipleVisualsCreated);
			// Asks for the exact shared pointer type; a null answer means that the payload carries
			// something else.
			const auto * announced = payload.get< std::shared_ptr< MultipleVisuals > >();
			ASSERT_NE(announced, nullptr);
			EXPECT_EQ(announced->get(), visuals.get());

			const auto instance = std::dynamic_pointer_cast< Multiple >(visuals->getRenderableInstance());
			ASSERT_NE(instance, nullptr);
			EXPECT_FALSE(instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::BrokenState));
			EXPECT_TRUE(instance->isFlagEnabled(Graphics::RenderableInstance::Abstract::EnableLighting));
			EXPECT_EQ(visuals->instanceCount(), 3U);
			EXPECT_EQ(instance->instanceCount(), 3U);
			// Already true before any logic cycle: the records on the CPU side are filled by the
			// construction.
			expectPlacements(instance->localData(), instance->recordFloats(), m_frames);

			/* The cube placed at each frame: x from -5 to 7, y from -1 to 2, z from -4 to 1. */
			const auto box = visuals->renderBoundingBox();
			ASSERT_TRUE(box.isValid());
			// The copy at x = -4 reaches -4 - 1 = -5; the doubled one at x = 5 reaches 5 + 2 = 7.
			EXPECT_FLOAT_EQ(box.minimum[0], -5.0F);
			EXPECT_FLOAT_EQ(box.maximum[0], 7.0F);
			// The doubled copy at y = 0 spans -2 to 2 and so sets the lower limit; the copy at y =
			// 1 ends at 2 as well.
			EXPECT_FLOAT_EQ(box.minimum[1], -2.0F);
			EXPECT_FLOAT_EQ(box.maximum[1], 2.0F);
			EXPECT_FLOAT_EQ(box.minimum[2], -4.0F);
			EXPECT_FLOAT_EQ(box.maximum[2], 1.0F);

			/* The entity draws them at its own place. */
			EXPECT_TRUE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
			const auto worldBox = m_entity->getWorldRenderBoundingBox();
			// The local limits -5 and 7 moved by the entity's x of 10.
			EXPECT_FLOAT_EQ(worldBox.minimum[0], 5.0F);
			EXPECT_FLOAT_EQ(worldBox.maximum[0], 17.0F);
		}

		TEST_F(MultipleVisualsTest, NewFramesOfTheSameCountReachTheRecordsAndTheGPUAfterACycle)
		{
			const auto visuals = this->build(m_frames);
			ASSERT_NE(visuals, nullptr);
			const auto instance = std::dynamic_pointer_cast< Multiple >(visuals->getRenderableInstance());
			ASSERT_NE(instance, nullptr);
			// Without a region there would be nothing for the read at index 0 to return.
			ASSERT_GT(instance->regionCount(), 0U);

			// Still three frames, as the component requires, but with the enlarged copy now second
			// instead of last, so a stale scale shows as well as a stale position.
			const std::vector< Frame > moved{Frame{Vector3{1.0F, 2.0F, 3.0F}}, Frame{Vector3{-1.0F, -2.0F, -3.0F}, Vector3{3.0F, 3.0F, 3.0F}}, Frame{Vector3{0.0F, 0.0F, 9.0F}}};
			ASSERT_TRUE(visuals->setLocalCoordinates(moved));
			expectPlacements(instance->localData(), instance->recordFloats(), moved);
			// The bounds are renewed with the frames: the unscaled copy at z = 9 reaches 9 + 1 =
			// 10.
			EXPECT_FLOAT_EQ(visuals->renderBoundingBox().maximum[2], 10.0F);

			/* The cycle publishes them; the frame's region, brought up to date as a draw does, holds them. */
			m_scene->processLogics(1, false);
			// The cycle alone is not enough for this read: the region is brought up to date here,
			// and only then read back.
			instance->syncFrameRegion(0);
			expectPlacements(instance->readRegion(0), instance->recordFloats(), moved);
		}

		/* The records are world frames: when the entity moves and turns, each copy follows it, in the records at once
		 * and on the GPU after a cycle (each at the entity's model matrix applied to its local position); its bounds stay
		 * local. */
		TEST_F(MultipleVisualsTest, TheCopiesFollowTheirEntityWhenItMoves)
		{
			const auto visuals = this->build(m_frames);
			ASSERT_NE(visuals, nullptr);
			const auto instance = std::dynamic_pointer_cast< Multiple >(visuals->getRenderableInstance());
			ASSERT_NE(instance, nullptr);

			// Moved first, then turned by π ÷ 2 about its own Y axis, so the entity stays at (0,
			// 5, 0) and only the copies swing around it.
			m_entity->setPosition({0.0F, 5.0F, 0.0F}, Base::Math::TransformSpace::World);
			m_entity->yaw(1.5707964F, Base::Math::TransformSpace::Local);

			const auto model = m_entity->getWorldCoordinates().getModelMatrix();
			// Element 8 is the x part of the third axis, 0 before the turn and 1 in size after a
			// quarter turn; the absolute value leaves the direction of the turn open.
			EXPECT_NEAR(std::abs(model[8]), 1.0F, 1e-5F) << "a quarter turn about Y";

			m_scene->processLogics(1, false);
			instance->syncFrameRegion(0);

			for ( const auto & records : {instance->localData(), instance->readRegion(0)} )
			{
				for ( size_t index = 0; index < m_frames.size(); ++index )
				{
					const auto & local = m_frames[index].position();
					const auto placement = recordPlacement(records, instance->recordFloats(), index);

					for ( size_t axis = 0; axis < 3; ++axis )
					{
						// The matrix product written out for one axis. For the copy at local (0,
						// 1, 0), the y row gives 1 × 1 + 5 = 6; the one at (-4, 0, 0) ends 4 away
						// from the entity along z, its x close to 0.
						const float expected = model[axis] * local[0] + model[4 + axis] * local[1] + model[8 + axis] * local[2] + model[12 + axis];

						EXPECT_NEAR(placement.position[axis], expected, 1e-4F) << "record " << index << ", axis " << axis;
					}
				}
			}

			EXPECT_FLOAT_EQ(visuals->renderBoundingBox().minimum[0], -5.0F) << "the bounds are the local ones";
		}

		TEST_F(MultipleVisualsTest, AListOfAnotherLengthIsRefusedAndChangesNothing)
		{
			const auto visuals = this->build(m_frames);
			ASSERT_NE(visuals, nullptr);
			const auto instance = std::dynamic_pointer_cast< Multiple >(visuals->getRenderableInstance());
			ASSERT_NE(instance, nullptr);

			struct LengthCase
			{
				size_t count;
				const char * message;
			};

			// Covers an empty list, one frame too few and one too many: the count is fixed at
			// construction, so a longer list is refused just like a shorter one.
			const LengthCase cases[]{
				{0, "Visual 'Copies' draws 3 instance(s): a list of 0 local frame(s) is refused !"},
				{2, "Visual 'Copies' draws 3 instance(s): a list of 2 local frame(s) is refused !"},
				{4, "Visual 'Copies' draws 3 instance(s): a list of 4 local frame(s) is refused !"}
			};

			for ( const auto & lengthCase : cases )
			{
				// Created anew for each case, so the count of 1 below cannot include a message
				// from an earlier one.
				const Tests::TraceCapture traces;
				// Far from the original places, so that even a single frame taken over from the
				// refused list would show in the records.
				const std::vector< Frame > frames(lengthCase.count, Frame{Vector3{50.0F, 50.0F, 50.0F}});

				EXPECT_FALSE(visuals->setLocalCoordinates(frames)) << lengthCase.count;
				EXPECT_EQ(traces.count(Base::Severity::Error, "MultipleVisuals", lengthCase.message), 1U) << lengthCase.count;
				EXPECT_EQ(visuals->instanceCount(), 3U);
				EXPECT_EQ(visuals->localCoordinates().size(), 3U);
				expectPlacements(instance->localData(), instance->recordFloats(), m_frames);
			}
		}

		TEST_F(MultipleVisualsTest, BadConstructionArgumentsLeaveNoUsableInstance)
		{
			// In place before the builds, because the errors are reported while they run.
			const Tests::TraceCapture traces;

			/* No renderable: no instance at all. */
			const auto orphan = m_entity->componentBuilder< MultipleVisuals >("Orphan").build(std::shared_ptr< const Graphics::Renderable::Abstract >{}, std::span< const Frame >{m_frames}, Lighting::Disabled);
			// The component itself is still created and returned; what it lacks is the instance,
			// so callers must test getRenderableInstance() for null.
			ASSERT_NE(orphan, nullptr);
			EXPECT_EQ(orphan->getRenderableInstance(), nullptr);
			EXPECT_EQ(traces.count(Base::Severity::Error, "MultipleVisuals", "Visual 'Orphan' of entity 'Cell' has no renderable: it will draw nothing !"), 1U);
			// Checked before the next build, while the orphan is the entity's only component.
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));

			/* No frame: the instance breaks itself, and the scene will not try to draw it. */
			const auto empty = this->build({}, "Empty");
			// Unlike the orphan, this one does have an instance, which is marked broken: a
			// non-null pointer alone does not mean that it can be drawn.
			ASSERT_NE(empty, nullptr);
			ASSERT_NE(empty->getRenderableInstance(), nullptr);
			EXPECT_TRUE(empty->getRenderableInstance()->isFlagEnabled(Graphics::RenderableInstance::Abstract::BrokenState));
			EXPECT_EQ(traces.count(Base::Severity::Error, "RenderableInstance", "The instance location list is empty !"), 1U);
			// With no copy to enclose, the box stays invalid instead of shrinking to a point at
			// the origin.
			EXPECT_FALSE(empty->renderBoundingBox().isValid());

			/* Neither has records to publish. */
			m_scene->processLogics(1, false);
		}

		TEST_F(MultipleVisualsTest, RemovalFromTheEntityReleasesTheInstance)
		{
			// A weak pointer watches the instance without keeping it alive, so the test does not
			// prolong what it measures.
			std::weak_ptr< Graphics::RenderableInstance::Abstract > instance;

			{
				// Held in an inner block so that the test's own reference to the component is gone
				// before the removal.
				const auto visuals = this->build(m_frames);
				ASSERT_NE(visuals, nullptr);
				instance = visuals->getRenderableInstance();
			}

			// Still alive after the block, so the instance does not depend on the caller keeping
			// the component returned by the builder.
			ASSERT_FALSE(instance.expired());
			// "Copies" is the default name given by build().
			ASSERT_TRUE(m_entity->removeComponent("Copies"));
			EXPECT_TRUE(instance.expired());
			EXPECT_FALSE(m_entity->isFlagEnabled(AbstractEntity::HasRenderable));
		}
	}
}
