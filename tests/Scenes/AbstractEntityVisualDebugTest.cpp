#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Physics/BoxCollisionModel.hpp"
#include "Physics/CapsuleCollisionModel.hpp"
#include "Physics/SphereCollisionModel.hpp"
#include "Scenes/Component/Visual.hpp"
#include "Scenes/StaticEntity.hpp"
#include "SceneFrameTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/PixelSegments.hpp"

/*
 * The entity's debug visuals on a scene over lavapipe (validation on): each kind is one Visual under its reserved name,
 * fitted by a local transformation to the collision model or the render box, which the test works out from the
 * shapes' own numbers; the render box's wireframe is checked on the frame against the box's edges the test projects.
 */

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Base::Math::Vector< 3, float >;
		using Vector4 = Base::Math::Vector< 4, float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Frame = Base::Math::CartesianFrame< float >;
		using Box = Base::Math::Space3D::AACuboid< float >;

		constexpr uint32_t FrameSize{64};
		constexpr float EyeDistance{6.0F};
		constexpr std::array< float, 4 > ContentColour{0.8F, 0.3F, 0.1F, 1.0F};

		[[nodiscard]]
		Matrix4
		translationAndScale (const Vector3 & translation, const Vector3 & scale)
		{
			Matrix4 matrix;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				matrix(axis, axis) = scale[axis];
				matrix(axis, 3) = translation[axis];
			}

			return matrix;
		}

		/** @brief Whether every element of the instance's local transformation, in each of the three slots, is the expected one. */
		[[nodiscard]]
		::testing::AssertionResult
		hasLocalTransformation (const Graphics::RenderableInstance::Abstract & instance, const Matrix4 & expected)
		{
			if ( !instance.isFlagEnabled(Graphics::RenderableInstance::Abstract::ApplyLocalTransformation) )
			{
				return ::testing::AssertionFailure() << "the local transformation is off";
			}

			for ( uint32_t slot = 0; slot < 3; ++slot )
			{
				/* Without a frame the draw matrix is the local transformation alone. */
				const auto matrix = instance.drawModelMatrix(nullptr, Vector3{}, slot);

				for ( size_t index = 0; index < 16; ++index )
				{
					if ( std::abs(matrix[index] - expected[index]) > 1.0e-5F )
					{
						return ::testing::AssertionFailure() << "slot " << slot << " element " << index << " is " << matrix[index] << ", expected " << expected[index];
					}
				}
			}

			return ::testing::AssertionSuccess();
		}

		class AbstractEntityVisualDebugTest : public Tests::SceneFrameTesting::Fixture
		{
			protected:

				AbstractEntityVisualDebugTest () : Fixture{FrameSize, "VisualDebug", 100.0F} { }

				[[nodiscard]]
				std::shared_ptr< StaticEntity >
				entity (const std::string & name, const Vector3 & position = {})
				{
					auto entity = m_scene->createStaticEntity(name, Frame{position});
					EXPECT_NE(entity, nullptr) << name;
					m_entities.push_back(entity);

					return entity;
				}

				/** @brief The instance of a kind's visual on the entity; null (a failure) when it is not linked. */
				[[nodiscard]]
				static std::shared_ptr< Graphics::RenderableInstance::Abstract >
				debugInstance (const AbstractEntity & entity, VisualDebugType type)
				{
					const auto component = entity.getComponent(visualDebugComponentName(type));
					EXPECT_NE(component, nullptr) << visualDebugComponentName(type);

					return component != nullptr ? component->getRenderableInstance() : nullptr;
				}

				/** @brief The name of the mesh a kind's visual shows. */
				[[nodiscard]]
				static std::string
				meshName (const AbstractEntity & entity, VisualDebugType type)
				{
					const auto instance = debugInstance(entity, type);

					if ( instance == nullptr )
					{
						return {};
					}

					const auto * mesh = dynamic_cast< const Graphics::Renderable::MeshResource * >(instance->renderable());

					return mesh != nullptr ? mesh->name() : std::string{};
				}

				/** @brief A loaded mesh of a box between two corners, in the content colour. */
				[[nodiscard]]
				std::shared_ptr< Graphics::Renderable::MeshResource >
				boxMesh (const std::string & name, const Vector3 & maximum, const Vector3 & minimum)
				{
					auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), name + "Geometry", Graphics::Geometry::EnableNormal);
					EXPECT_TRUE(geometry->load(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(maximum, minimum, {})));
					EXPECT_TRUE(waitFor(geometry));

					return this->mesh(name, geometry, this->solid(name + "Solid", ContentColour));
				}
		};
	}

	TEST_F(AbstractEntityVisualDebugTest, TheCollisionShapeAndTheAxesFitTheCollisionModel)
	{
		const struct
		{
			const char * label;
			std::function< std::unique_ptr< Physics::CollisionModelInterface > () > model;
			const char * shapeMesh;
			Matrix4 shape;
			float axisScale;
		} cases[]{
			/* The capsule's unit box: centred between its ends, 2r wide, its length plus 2r high. */
			{"capsule", [] { return std::make_unique< Physics::CapsuleCollisionModel >(Vector3{0.0F, 0.0F, 0.0F}, Vector3{0.0F, 2.0F, 0.0F}, 0.5F, true); },
				"+BoundingBox", translationAndScale({0.0F, 1.0F, 0.0F}, {1.0F, 3.0F, 1.0F}), (0.5F + 1.0F) * 1.5F},
			{"sphere of radius 2", [] { return std::make_unique< Physics::SphereCollisionModel >(2.0F, true); },
				"+BoundingSphere", translationAndScale({}, {2.0F, 2.0F, 2.0F}), 3.0F},
			/* A 4 m box: radius 2 (half its largest side), so axes at scale 3; the unit cube stretched over the box. */
			{"4 m box", [] { return std::make_unique< Physics::BoxCollisionModel >(Box{{3.0F, 2.0F, 2.5F}, {-1.0F, 0.0F, -0.5F}}, true); },
				"+BoundingBox", translationAndScale({1.0F, 1.0F, 1.0F}, {4.0F, 2.0F, 3.0F}), 3.0F}
		};

		for ( const auto & [label, model, shapeMesh, shape, axisScale] : cases )
		{
			SCOPED_TRACE(label);
			const auto probe = this->entity(std::string{"Probe "} + label);
			ASSERT_NE(probe, nullptr);
			probe->setCollisionModel(model());

			probe->enableVisualDebug(this->resources(), VisualDebugType::CollisionShape);
			probe->enableVisualDebug(this->resources(), VisualDebugType::Axis);
			EXPECT_EQ(meshName(*probe, VisualDebugType::CollisionShape), shapeMesh);
			EXPECT_EQ(meshName(*probe, VisualDebugType::Axis), "+EntityAxis");

			const auto shapeInstance = debugInstance(*probe, VisualDebugType::CollisionShape);
			const auto axisInstance = debugInstance(*probe, VisualDebugType::Axis);
			ASSERT_NE(shapeInstance, nullptr);
			ASSERT_NE(axisInstance, nullptr);
			EXPECT_TRUE(hasLocalTransformation(*shapeInstance, shape));
			EXPECT_TRUE(hasLocalTransformation(*axisInstance, translationAndScale({}, {axisScale, axisScale, axisScale})));

			/* Shown, depth-tested, and neither in the render box nor in the body. */
			EXPECT_FALSE(shapeInstance->isFlagEnabled(Graphics::RenderableInstance::Abstract::DisableDepthTest));
			EXPECT_FALSE(probe->renderBoundingBox().isValid());
			EXPECT_FLOAT_EQ(probe->bodyPhysicalProperties().mass(), 0.0F);

			/* A new model on the next property update: the visuals follow it. */
			probe->setCollisionModel(std::make_unique< Physics::SphereCollisionModel >(4.0F, true));
			probe->updateEntityProperties();
			EXPECT_TRUE(hasLocalTransformation(*axisInstance, translationAndScale({}, {6.0F, 6.0F, 6.0F})));
		}

		/* Without a collision model the axes are drawn at scale 1. */
		const auto bare = this->entity("Bare");
		ASSERT_NE(bare, nullptr);
		bare->enableVisualDebug(this->resources(), VisualDebugType::Axis);
		const auto axes = debugInstance(*bare, VisualDebugType::Axis);
		ASSERT_NE(axes, nullptr);
		EXPECT_TRUE(hasLocalTransformation(*axes, Matrix4{}));
	}

	TEST_F(AbstractEntityVisualDebugTest, EachKindLinksOneVisualAndTheSwitchAnswersWhetherItIsThere)
	{
		const auto probe = this->entity("Switched");
		ASSERT_NE(probe, nullptr);

		const struct
		{
			VisualDebugType type;
			const char * component;
			const char * mesh;
		} kinds[]{
			{VisualDebugType::Axis, "+EntityAxis", "+EntityAxis"},
			{VisualDebugType::Velocity, "+EntityVelocity", "+EntityVelocity"},
			{VisualDebugType::RenderBoundingBox, "+EntityRenderBoundingBox", "+RenderBoundingBox"},
			{VisualDebugType::Camera, "+EntityCamera", "+EntityCamera"}
		};

		for ( const auto & [type, component, mesh] : kinds )
		{
			SCOPED_TRACE(component);
			EXPECT_STREQ(visualDebugComponentName(type), component);
			EXPECT_FALSE(probe->isVisualDebugEnabled(type));

			const auto before = probe->componentCount();
			EXPECT_TRUE(probe->toggleVisualDebug(this->resources(), type));
			probe->enableVisualDebug(this->resources(), type);
			EXPECT_EQ(probe->componentCount(), before + 1) << "enabling twice links one visual";
			EXPECT_TRUE(probe->containsComponent(component));
			EXPECT_EQ(meshName(*probe, type), mesh);

			EXPECT_FALSE(probe->toggleVisualDebug(this->resources(), type));
			EXPECT_FALSE(probe->isVisualDebugEnabled(type));
			EXPECT_EQ(probe->componentCount(), before);
		}

		/* A collision shape without collision model: traced, nothing linked, and the switch says so. */
		{
			const auto traced = [this] { return m_traces.count(Base::Severity::Error, "AbstractEntity.debug", "Unable to get the visual debug mesh !"); };
			const auto before = traced();
			EXPECT_FALSE(probe->toggleVisualDebug(this->resources(), VisualDebugType::CollisionShape));
			EXPECT_FALSE(probe->isVisualDebugEnabled(VisualDebugType::CollisionShape));
			EXPECT_EQ(probe->componentCount(), 0U);
			EXPECT_EQ(traced(), before + 1);
		}

		/* A value that names no kind: no name, nothing linked, nothing removed. */
		const auto unknown = static_cast< VisualDebugType >(9);
		EXPECT_EQ(visualDebugComponentName(unknown), nullptr);
		probe->enableVisualDebug(this->resources(), VisualDebugType::Axis);
		EXPECT_FALSE(probe->toggleVisualDebug(this->resources(), unknown));
		EXPECT_FALSE(probe->isVisualDebugEnabled(unknown));
		probe->disableVisualDebug(unknown);
		EXPECT_EQ(probe->componentCount(), 1U);

		/* The shared meshes are made once. */
		EXPECT_EQ(AbstractEntity::getAxisVisualDebug(this->resources()), AbstractEntity::getAxisVisualDebug(this->resources()));
		EXPECT_EQ(AbstractEntity::getPlainVisualDebugMaterial(this->resources()), AbstractEntity::getPlainVisualDebugMaterial(this->resources()));
	}

	TEST_F(AbstractEntityVisualDebugTest, TheRenderBoxFollowsANewComponentOnTheSameUpdate)
	{
		const auto probe = this->entity("Boxed");
		ASSERT_NE(probe, nullptr);
		probe->enableVisualDebug(this->resources(), VisualDebugType::RenderBoundingBox);
		const auto box = debugInstance(*probe, VisualDebugType::RenderBoundingBox);
		ASSERT_NE(box, nullptr);

		/* Nothing drawn yet: an empty box, which changes nothing. */
		EXPECT_FALSE(box->isFlagEnabled(Graphics::RenderableInstance::Abstract::ApplyLocalTransformation));

		const auto content = this->boxMesh("Content", {2.0F, 1.0F, 0.5F}, {0.0F, -1.0F, -0.5F});
		ASSERT_NE(probe->componentBuilder< Component::Visual >("Content").build(content, Graphics::RenderableInstance::Lighting::Disabled), nullptr);

		/* The link's own property update refitted the box visual. */
		EXPECT_TRUE(hasLocalTransformation(*box, translationAndScale({1.0F, 0.0F, 0.0F}, {2.0F, 2.0F, 1.0F})));

		const auto wider = this->boxMesh("Wider", {1.0F, 3.0F, 1.0F}, {-3.0F, -1.0F, -1.0F});
		ASSERT_NE(probe->componentBuilder< Component::Visual >("Wider").build(wider, Graphics::RenderableInstance::Lighting::Disabled), nullptr);
		EXPECT_TRUE(hasLocalTransformation(*box, translationAndScale({-0.5F, 1.0F, 0.0F}, {5.0F, 4.0F, 2.0F})));

		/* Each removal refits too; with nothing drawn any more the box is empty and the visual keeps its last fit. */
		const auto widerAlone = translationAndScale({-1.0F, 1.0F, 0.0F}, {4.0F, 4.0F, 2.0F});
		ASSERT_TRUE(probe->removeComponent("Content"));
		EXPECT_TRUE(hasLocalTransformation(*box, widerAlone));
		ASSERT_TRUE(probe->removeComponent("Wider"));
		EXPECT_FALSE(probe->renderBoundingBox().isValid());
		EXPECT_TRUE(hasLocalTransformation(*box, widerAlone));

		/* The static fit itself refuses boxes that are not valid. */
		const Box refused[]{Box::empty(), Box{{1.0F, 1.0F, 1.0F}, {1.0F, 0.0F, 0.0F}}, Box{{std::nanf(""), 1.0F, 1.0F}, {0.0F, 0.0F, 0.0F}}, Box{{3.0e38F, 1.0F, 1.0F}, {-3.0e38F, 0.0F, 0.0F}}};

		for ( const auto & invalid : refused )
		{
			AbstractEntity::applyRenderBoundingBoxTransform(*box, invalid);
			EXPECT_TRUE(hasLocalTransformation(*box, widerAlone));
		}
	}

	/*
	 * The render box's wireframe over an opaque box, seen from +Z: the frame with the wireframe differs from the frame
	 * without it only on the box's projected edges (within 1.5 pixels), and it does change pixels along them.
	 */
	TEST_F(AbstractEntityVisualDebugTest, TheRenderBoxWireframeChangesThePixelsOnItsProjectedEdgesOnly)
	{
		const Vector3 position{0.25F, -0.2F, 0.0F};
		const Vector3 maximum{1.0F, 0.8F, 0.5F};
		const Vector3 minimum{-0.9F, -0.7F, -0.5F};

		m_camera->setTechnicalFieldOfView(50.0F);
		m_camera->move(Frame{Vector3{0.0F, 0.0F, EyeDistance}});

		const auto probe = this->entity("Seen", position);
		ASSERT_NE(probe, nullptr);
		ASSERT_NE(probe->componentBuilder< Component::Visual >("Content").build(this->boxMesh("SeenContent", maximum, minimum), Graphics::RenderableInstance::Lighting::Disabled), nullptr);

		const auto frame = [this] {
			this->renderOneFrame();
			this->renderOneFrame();

			return this->presentedImage();
		};

		const auto without = frame();
		ASSERT_EQ(without.size(), static_cast< size_t >(FrameSize) * FrameSize * 4);

		probe->enableVisualDebug(this->resources(), VisualDebugType::RenderBoundingBox);
		const auto mesh = AbstractEntity::getRenderBoundingBoxVisualDebug(this->resources());
		ASSERT_TRUE(Tests::eventually([&mesh] { return mesh->isFlagEnabled(Graphics::Renderable::Abstract::IsReadyForInstantiation); }));

		/* The box's twelve edges, projected through the chain's projection and the camera at (0, 0, EyeDistance). */
		const auto projection = this->renderer().swapChain()->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
		const auto toPixel = [&] (const Vector3 & local) {
			const auto world = local + position;
			const auto clip = projection * Vector4{world[0], world[1], world[2] - EyeDistance, 1.0F};

			return std::array< float, 2 >{(clip[0] / clip[3] + 1.0F) * 0.5F * FrameSize, (clip[1] / clip[3] + 1.0F) * 0.5F * FrameSize};
		};

		/* Corner bit i set: the maximum on axis i. */
		const auto cornerPixel = [&] (uint32_t bits) {
			return toPixel(Vector3{(bits & 1U) ? maximum[0] : minimum[0], (bits & 2U) ? maximum[1] : minimum[1], (bits & 4U) ? maximum[2] : minimum[2]});
		};

		std::vector< Tests::PixelSegment > edges;

		for ( uint32_t corner = 0; corner < 8; ++corner )
		{
			for ( uint32_t axis = 0; axis < 3; ++axis )
			{
				if ( (corner >> axis) & 1U )
				{
					continue;
				}

				edges.push_back({cornerPixel(corner), cornerPixel(corner | (1U << axis))});
			}
		}

		ASSERT_EQ(edges.size(), 12U);

		/* Drawn as lines, each face also shows the diagonal that splits it in two triangles: either one is allowed. */
		for ( uint32_t axis = 0; axis < 3; ++axis )
		{
			for ( const uint32_t side : {0U, 1U << axis} )
			{
				const auto first = (1U << ((axis + 1) % 3));
				const auto second = (1U << ((axis + 2) % 3));
				edges.push_back({cornerPixel(side), cornerPixel(side | first | second)});
				edges.push_back({cornerPixel(side | first), cornerPixel(side | second)});
			}
		}


		std::vector< uint8_t > with;
		size_t changedOnEdges = 0;
		size_t changedElsewhere = 0;

		const auto compare = [&] {
			with = frame();
			changedOnEdges = 0;
			changedElsewhere = 0;

			for ( uint32_t y = 0; y < FrameSize; ++y )
			{
				for ( uint32_t x = 0; x < FrameSize; ++x )
				{
					const auto offset = (static_cast< size_t >(y) * FrameSize + x) * 4;
					const bool changed = std::abs(with[offset] - without[offset]) > 2 || std::abs(with[offset + 1] - without[offset + 1]) > 2 || std::abs(with[offset + 2] - without[offset + 2]) > 2;

					if ( changed )
					{
						(Tests::distanceToSegments(static_cast< float >(x) + 0.5F, static_cast< float >(y) + 0.5F, edges) <= 1.5F ? changedOnEdges : changedElsewhere) += 1;
					}
				}
			}

			return changedOnEdges > 0;
		};

		ASSERT_TRUE(Tests::eventually(compare, std::chrono::seconds{10}));

		/* The front face alone is a loop of about its perimeter in pixels; the wireframe must draw a good part of it. */
		const auto front = std::array{toPixel({minimum[0], minimum[1], maximum[2]}), toPixel({maximum[0], maximum[1], maximum[2]})};
		const float perimeter = 2.0F * (std::abs(front[1][0] - front[0][0]) + std::abs(front[1][1] - front[0][1]));
		EXPECT_GT(static_cast< float >(changedOnEdges), 0.5F * perimeter) << "perimeter " << perimeter;
		EXPECT_EQ(changedElsewhere, 0U) << changedOnEdges << " pixels changed on the edges";
	}
}
