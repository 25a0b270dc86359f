#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../Graphics/RenderableInstance/InstanceTesting.hpp"
#include "Animations/AnimationClipResource.hpp"
#include "Animations/SkeletonResource.hpp"
#include "Audio/Manager.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Scenes/ComponentBuilder.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Graphics::RenderableInstance::Lighting;
		using Tests::InstanceTesting::Matrix4;
		using Tests::InstanceTesting::TargetSize;
		using Tests::InstanceTesting::Vector3;
		using Tests::InstanceTesting::cubeTriangles;
		using Tests::InstanceTesting::matchesMask;
		using Tests::InstanceTesting::project;

		constexpr Tests::Offscreen::Color Red{1.0F, 0.0F, 0.0F, 1.0F};
		/* Where the clip takes the root joint after one second, from the origin. */
		const Vector3 SlideEnd{1.0F, 0.5F, 0.0F};

		/* On lavapipe: a visual of a cube skinned to one joint, on a node of a scene over the fixture's renderer. */
		class VisualSkinning : public Tests::InstanceTesting::Fixture
		{
			protected:

				void
				SetUp () override
				{
					Fixture::SetUp();

					if ( this->HasFatalFailure() )
					{
						return;
					}

					m_scene = std::make_unique< Scene >(this->renderer(), m_audio, "SkinningScene", 100.0F);
				}

				void
				TearDown () override
				{
					Graphics::RenderableInstance::Abstract::s_skinningFrameCursor.store(0);
					m_scene.reset();
					Fixture::TearDown();
				}

				/** @brief The red cube of side 1 whose every vertex follows joint 0, with the clip "Slide" on that joint. */
				[[nodiscard]]
				std::shared_ptr< Graphics::Renderable::MeshResource >
				skinnedCube ()
				{
					auto shape = Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(1.0F, 1.0F, 1.0F, {});

					for ( auto & vertex : shape.vertices() )
					{
						vertex.influences = {0, 0, 0, 0};
						vertex.weights = {1.0F, 0.0F, 0.0F, 0.0F};
					}

					auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "AnimatedCube", Graphics::Geometry::EnableNormal | Graphics::Geometry::EnableInfluence | Graphics::Geometry::EnableWeight);
					EXPECT_TRUE(geometry->load(shape));
					EXPECT_TRUE(waitFor(geometry));

					Base::Animation::Skeleton< float > bones;
					bones.joints.resize(1);
					bones.joints[0].name = "Root";
					auto skeleton = std::make_shared< Animations::SkeletonResource >(this->resources(), "AnimatedBones");
					EXPECT_TRUE(skeleton->load(std::move(bones)));

					Base::Animation::AnimationChannel< float > channel;
					channel.targetJoint = 0;
					channel.targetPath = Base::Animation::TargetPath::Translation;
					channel.vectorKeys.resize(2);
					channel.vectorKeys[1].time = 1.0F;
					channel.vectorKeys[1].value = SlideEnd;
					auto clip = std::make_shared< Animations::AnimationClipResource >(this->resources(), "Slide");
					EXPECT_TRUE(clip->load(Base::Animation::AnimationClip< float >{"Slide", {channel}, 1.0F}));

					Base::Animation::Skin< float > skin;
					skin.joints = {0};
					skin.inverseBindMatrices = {Matrix4::identity()};

					auto cube = std::make_shared< Graphics::Renderable::MeshResource >(this->resources(), "AnimatedCube");
					cube->setSkeletalData(skeleton, skin, {clip});
					EXPECT_TRUE(cube->load(geometry, this->solid("Red", Red)));
					EXPECT_TRUE(waitFor(cube));

					return cube;
				}

				/** @brief Runs logic cycles, then draws the instance as the next rendered frame does; the colour read back. */
				[[nodiscard]]
				std::vector< uint8_t >
				drawAfterCycles (const std::shared_ptr< Graphics::RenderableInstance::Abstract > & instance, int cycles)
				{
					for ( int cycle = 0; cycle < cycles; ++cycle )
					{
						m_scene->processLogics(++m_engineCycle, false);
					}

					Graphics::RenderableInstance::Abstract::s_skinningFrameCursor.store(++m_frameCursor);

					return this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
						instance->render(this->simpleRequest(), commandBuffer);
					});
				}

				/** @brief The pixels of the unit cube moved by a translation, as the target's camera sees them. */
				[[nodiscard]]
				std::vector< bool >
				cubeAt (const Vector3 & position) const
				{
					return Tests::Offscreen::coverage(project(cubeTriangles(0.5F), this->viewProjection() * Matrix4::translation(position)), TargetSize, TargetSize);
				}

				Audio::Manager m_audio;
				std::unique_ptr< Scene > m_scene;
				uint64_t m_engineCycle{0};
				uint64_t m_frameCursor{100};
		};
	}

	TEST_F(VisualSkinning, ThePlayingClipsJointMovesTheSkinnedCubeCycleByCycle)
	{
		const auto node = m_scene->root()->createChild("Dancer");
		const auto visual = node->componentBuilder< Visual >("Body").build(this->skinnedCube(), Lighting::Disabled);
		ASSERT_NE(visual, nullptr);
		ASSERT_NE(visual->skeletalAnimator(), nullptr);
		EXPECT_EQ(visual->skeletalAnimator()->activeClipName(), "Slide") << "the renderable's first clip starts by itself";

		const auto instance = visual->getRenderableInstance();
		ASSERT_NE(instance, nullptr);

		/* The rendering thread makes the skinning resources at the first readiness: until then nothing is taken. */
		const Tessaline::Generator::SceneData noScene{};
		ASSERT_TRUE(instance->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));
		ASSERT_EQ(instance->skinningJointCount(), 1U);

		struct Step
		{
			int cycles;
			/* Seconds into the clip after the step. */
			float clipTime;
		};

		/* 30 cycles: half a second; 24 more: 0.9 s; 15 more: 1.15 s, which the loop wraps to 0.15 s. */
		for ( const auto & [cycles, clipTime] : {Step{30, 0.5F}, Step{24, 0.9F}, Step{15, 0.15F}} )
		{
			SCOPED_TRACE(::testing::Message() << "clip at " << clipTime << " s");

			const auto frame = this->drawAfterCycles(instance, cycles);
			EXPECT_TRUE(matchesMask(frame, this->cubeAt(SlideEnd * clipTime), Red));
		}

		/* Stopped: the rest pose reaches the instance at the next cycle, and the cube is back at the origin. */
		visual->skeletalAnimator()->stop();
		EXPECT_TRUE(matchesMask(this->drawAfterCycles(instance, 1), this->cubeAt(Vector3{}), Red));

		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
