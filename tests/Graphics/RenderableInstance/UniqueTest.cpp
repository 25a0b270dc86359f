/*
 * Draws render instances offscreen and compares the pixels with silhouettes rasterised on the CPU
 * from the same triangles and camera. A test builds a mesh, readies an instance for the simple
 * pass, records its draws into a command buffer and checks the frame read back against a mask. Two
 * tests draw nothing and compare the world and draw matrices bit by bit with a product computed
 * beside them. Others look into the cached program, the traces or the skinning matrices. Skinned
 * draws also depend on the shared frame cursor, which must advance before each draw that is to
 * show new matrices.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Animations/SkeletonResource.hpp"
#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "Graphics/Geometry/RawVertexResource.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "InstanceTesting.hpp"
#include "Tessaline/Program.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		using Tests::InstanceTesting::Frame;
		using Tests::InstanceTesting::Matrix4;
		using Tests::InstanceTesting::TargetSize;
		using Tests::InstanceTesting::Vector3;
		using Tests::InstanceTesting::Vector4;
		using Tests::InstanceTesting::cubeTriangles;
		using Tests::InstanceTesting::matchesMask;
		using Tests::InstanceTesting::project;

		// Each colour has one full channel and two empty ones, so a layer drawn with the wrong
		// material is off by 255 in two channels, far beyond the tolerance of the comparison.
		constexpr Tests::Offscreen::Color Red{1.0F, 0.0F, 0.0F, 1.0F};
		constexpr Tests::Offscreen::Color Green{0.0F, 1.0F, 0.0F, 1.0F};
		constexpr Tests::Offscreen::Color Blue{0.0F, 0.0F, 1.0F, 1.0F};

		// Adds to the shared fixture the three steps these tests repeat: draw an instance, build a
		// skinned cube and compute the mask a cube should cover. The helpers that return values
		// report problems without stopping, because GoogleTest's fatal assertions need a void
		// function.
		class UniqueDrawing : public Tests::InstanceTesting::Fixture
		{
			protected:

				/** @brief Readies the instance for the simple pass and draws its layers; the frame read back. */
				std::vector< uint8_t >
				drawInstance (const std::shared_ptr< Unique > & instance, uint32_t layers = 1, const Frame * world = nullptr)
				{
					// The simple pass is readied with default scene data, as no scene takes part
					// in these draws.
					const Tessaline::Generator::SceneData noScene{};

					// Getting ready has to come before the recording: it makes the programs and,
					// for a skinned mesh, the skinning resources that the draw uses.
					EXPECT_TRUE(instance->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));
					EXPECT_TRUE(instance->isReadyToRender(m_target));
					EXPECT_FALSE(instance->isFlagEnabled(Abstract::BrokenState));

					return this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
						// One tracker is handed to every layer of this command buffer and ends
						// with it, so nothing it holds is carried into another recording.
						RenderStateTracker tracker{};

						for ( uint32_t layer = 0; layer < layers; ++layer )
						{
							// A null world frame stands for the identity placement, which is why
							// the matching mask is then built with the identity.
							instance->render(this->simpleRequest(layer, world), commandBuffer, &tracker);
						}
					});
				}

				/**
				 * @brief A loaded single-joint skinned cube mesh of side 1 whose every vertex has these bone indices (as the
				 * vertex buffer holds them: floats) and weights; null (with a failure) when a step fails.
				 */
				[[nodiscard]]
				std::shared_ptr< Graphics::Renderable::MeshResource >
				skinnedCube (const std::string & name, const Vector4 & influences, const Vector4 & weights)
				{
					/* Position, normal, four bone indices and four weights per vertex, three vertices per triangle. */
					std::vector< float > vertices;

					// The argument is the half extent: 0.5 gives corners from -0.5 to 0.5, a cube
					// of side 1, the same call that cubeMask projects.
					for ( const auto & triangle : cubeTriangles(0.5F) )
					{
						for ( const auto & corner : triangle )
						{
							// All faces get the same normal. The material is unlit, so the normal
							// only has to fill its place in the vertex layout.
							vertices.insert(vertices.end(), {corner[0], corner[1], corner[2], 0.0F, 0.0F, 1.0F});
							vertices.insert(vertices.end(), {influences[0], influences[1], influences[2], influences[3], weights[0], weights[1], weights[2], weights[3]});
						}
					}

					// The flags must describe the floats pushed above, in number and in order: 3
					// for the position, 3 for the normal, 4 indices and 4 weights make the 14 per
					// vertex given to the load.
					auto geometry = std::make_shared< Graphics::Geometry::RawVertexResource >(this->resources(), name, Graphics::Geometry::EnableNormal | Graphics::Geometry::EnableInfluence | Graphics::Geometry::EnableWeight);

					// The wait is reached only when the load was accepted. A null result has
					// already been reported, so callers only need to stop on it.
					if ( !geometry->load(vertices, 14, {}) || !waitFor(geometry) )
					{
						ADD_FAILURE() << "the geometry of " << name << " does not load";

						return nullptr;
					}

					Base::Animation::Skeleton< float > bones;
					bones.joints.resize(1);
					bones.joints[0].name = "Root";
					auto skeleton = std::make_shared< Animations::SkeletonResource >(this->resources(), name + "Bones");

					if ( !skeleton->load(std::move(bones)) )
					{
						ADD_FAILURE() << "the skeleton of " << name << " does not load";

						return nullptr;
					}

					Base::Animation::Skin< float > skin;
					skin.joints = {0};
					// One inverse bind matrix per joint, here the identity. The tests hand final
					// joint matrices straight to the instance, so a vertex moves by exactly the
					// matrix they pass.
					skin.inverseBindMatrices = {Matrix4::identity()};

					auto cube = std::make_shared< Graphics::Renderable::MeshResource >(this->resources(), name);
					// The skeletal data goes in before the load, and the check after the wait
					// confirms that the loaded mesh kept it.
					cube->setSkeletalData(skeleton, skin, {});

					if ( !cube->load(geometry, this->solid(name + "Red", Red)) || !waitFor(cube) || !cube->hasSkeletalData() )
					{
						ADD_FAILURE() << "the mesh " << name << " does not load";

						return nullptr;
					}

					return cube;
				}

				/** @brief The pixels of the cube of side 1 under the model matrix, seen by the target's camera. */
				[[nodiscard]]
				std::vector< bool >
				cubeMask (const Matrix4 & model) const
				{
					// The model matrix is applied first and the camera after it. The result
					// depends on neither the instance nor its shaders, which makes it a reference
					// for both.
					return Tests::Offscreen::coverage(project(cubeTriangles(0.5F), this->viewProjection() * model), TargetSize, TargetSize);
				}
		};
	}

	TEST_F(UniqueDrawing, AnUnlitCubeCoversThePixelsOfItsCPURasterisation)
	{
		const auto cube = this->mesh("RedCube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);

		const auto frame = this->drawInstance(instance);
		// No world frame was given and the mesh scale was left alone, so the silhouette is that of
		// the plain cube at the origin.
		EXPECT_TRUE(matchesMask(frame, this->cubeMask(Matrix4::identity()), Red));
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}

	TEST_F(UniqueDrawing, TheWorldFrameAndTheMeshScaleMoveTheEdgesAsComputed)
	{
		struct Case
		{
			const char * name;
			float meshScale;
			Vector3 position;
		};

		// The cases change the scale alone, the position alone and then both, so an error in
		// either one or in their order shows up in a case of its own.
		const Case cases[]{
			{"mesh scale 2 at the origin", 2.0F, {0.0F, 0.0F, 0.0F}},
			{"mesh scale 1 moved right and up", 1.0F, {0.75F, 0.5F, 0.0F}},
			{"mesh scale 0.5 moved left", 0.5F, {-1.0F, 0.0F, 0.0F}},
		};

		const auto geometry = this->cube();
		const auto red = this->solid("Red", Red);

		for ( const auto & [name, scale, position] : cases )
		{
			SCOPED_TRACE(name);

			const auto cube = this->mesh(std::string{"Cube "} + name, geometry, red);
			// The scale belongs to the mesh and not to the instance, hence a new mesh per case
			// over the same geometry and material.
			cube->setMeshScale(scale);
			const auto instance = std::make_shared< Unique >(cube, 0);
			const Frame world{position};

			const auto frame = this->drawInstance(instance, 1, &world);
			// The scaling is applied first, so it leaves the position alone: at scale 0.5 and x =
			// -1 the cube covers x from -1.25 to -0.75. The opposite order would centre it at
			// -0.5.
			const auto model = Matrix4::translation(position) * Matrix4::scaling(Vector3{scale, scale, scale});
			EXPECT_TRUE(matchesMask(frame, this->cubeMask(model), Red));

			/* The scale reaches the draw: the unscaled silhouette is not what was drawn. */
			if ( scale != 1.0F )
			{
				// With a scale of 1 both masks are the same, so this check only makes sense for
				// the other scales.
				EXPECT_FALSE(matchesMask(frame, this->cubeMask(Matrix4::translation(position)), Red));
			}
		}
	}

	TEST_F(UniqueDrawing, TheWorldMatrixOfAFrameIsItsModelMatrixBitForBit)
	{
		/* The world matrix skips the normalisation of a right axis already of unit length: every frame, of unit
		 * right axis or not, scaled, mirrored or not, still gives its model matrix to the bit. */
		const auto turned = [] (float angle, const Vector3 & axis, const Vector3 & scaling) {
			// The position, the rotation and the scaling are all set, so a term that is lost or
			// applied in another order changes some bits of the matrix.
			Frame frame{Vector3{1.5F, -2.0F, 7.25F}, scaling};
			frame.rotate(angle, axis, false);

			return frame;
		};

		struct Case
		{
			const char * name;
			Frame frame;
		};

		// Where one vector follows the position it is the scale; where two follow, they are axes.
		// The axis of length 1.001 is close to unit length without having it, so a shortcut with
		// too wide a tolerance would be caught.
		const Case cases[]{
			{"unrotated at a position", Frame{Vector3{3.0F, -1.0F, 0.5F}}},
			{"unrotated, scaled", Frame{Vector3{3.0F, -1.0F, 0.5F}, Vector3{2.0F, 0.5F, 3.0F}}},
			{"unrotated, mirrored", Frame{Vector3{0.0F, 0.0F, 0.0F}, Vector3{-1.0F, 1.0F, 1.0F}}},
			{"turned by a right angle", Frame{Vector3{1.0F, 2.0F, 3.0F}, Vector3{0.0F, 0.0F, 1.0F}, Vector3{0.0F, -1.0F, 0.0F}}},
			{"turned about an oblique axis", turned(0.7F, Vector3{1.0F, 2.0F, 3.0F}.normalized(), {1.0F, 1.0F, 1.0F})},
			{"turned and scaled", turned(-2.3F, Vector3{0.0F, 1.0F, 1.0F}.normalized(), {0.25F, 4.0F, 1.0F})},
			{"an upward axis off unit length", Frame{Vector3{0.0F, 0.0F, 0.0F}, Vector3{0.0F, 1.001F, 0.0F}, Vector3{0.0F, 0.0F, 1.0F}}},
			{"a NaN scale on the last axis", Frame{Vector3{3.0F, -1.0F, 0.5F}, Vector3{1.0F, 1.0F, std::numeric_limits< float >::quiet_NaN()}}},
		};

		const auto cube = this->mesh("Cube", this->cube(), this->solid("Red", Red));
		const auto instance = std::make_shared< Unique >(cube, 0);

		for ( const auto & [name, frame] : cases )
		{
			SCOPED_TRACE(name);

			// The instance has no flags, so the extra vector (0, 0, 10) must leave no trace in the
			// result.
			const auto world = instance->worldModelMatrix(frame, Vector3{0.0F, 0.0F, 10.0F});
			const auto expected = frame.getModelMatrix();

			// The floats are compared as integers because == would not do: it takes 0.0 and -0.0
			// as equal, and a NaN as different from itself, which would fail the case with the NaN
			// scale.
			EXPECT_TRUE(std::equal(world.data(), world.data() + 16, expected.data(), [] (float left, float right) { return std::bit_cast< uint32_t >(left) == std::bit_cast< uint32_t >(right); }));
		}
	}

	TEST_F(UniqueDrawing, TheDrawMatrixIsTheWorldMatrixThenTheLocalMatrixThenTheMeshScaleBitForBit)
	{
		/* No frame is the identity placement; the local matrix applies only while switched on; a mesh scale of 1
		 * multiplies nothing. */
		Frame turned{Vector3{1.5F, -2.0F, 7.25F}, Vector3{1.0F, 2.0F, 0.5F}};
		// A rotation about an oblique axis does not commute with the local matrix below, so
		// swapping the two in the product gives another result.
		turned.rotate(0.7F, Vector3{1.0F, 2.0F, 3.0F}.normalized(), false);
		const Frame placed{Vector3{3.0F, -1.0F, 0.5F}};
		const auto local = Matrix4::rotation(0.3F, Vector3{0.0F, 1.0F, 0.0F}) * Matrix4::scaling(Vector3{1.0F, 3.0F, 1.0F});

		struct Case
		{
			const char * name;
			const Frame * frame;
			bool applyLocal;
			float meshScale;
		};

		// The frame, the local matrix and the mesh scale are each tried apart or combined. With
		// the frame at x = 3 and a mesh scale of 2.5 the translation must stay 3; scaling after
		// placing would make it 7.5.
		const Case cases[]{
			{"a frame alone", &placed, false, 1.0F},
			{"no frame", nullptr, false, 1.0F},
			{"a turned and scaled frame with the local matrix", &turned, true, 1.0F},
			{"a frame with a mesh scale", &placed, false, 2.5F},
			{"no frame with the local matrix and a mesh scale", nullptr, true, 0.5F},
			{"a turned frame with the local matrix and a mesh scale", &turned, true, 3.0F},
		};

		// The local matrix is stored under this slot and the draw matrix is asked for with the
		// same one. The two must agree for the local matrix to be found.
		constexpr uint32_t ReadSlot{2};
		const auto sameBits = [] (const Matrix4 & left, const Matrix4 & right) {
			return std::equal(left.data(), left.data() + 16, right.data(), [] (float a, float b) { return std::bit_cast< uint32_t >(a) == std::bit_cast< uint32_t >(b); });
		};

		for ( const auto & test : cases )
		{
			SCOPED_TRACE(test.name);

			const auto cube = this->mesh(std::string{"Cube"} + test.name, this->cube(), this->solid("Red", Red));
			cube->setMeshScale(test.meshScale);
			const auto instance = std::make_shared< Unique >(cube, test.applyLocal ? Abstract::ApplyLocalTransformation : 0U);
			// The local matrix is set in every case, also when its flag is off, so the cases
			// without the flag prove that it is ignored and not merely absent.
			instance->setLocalMatrix(ReadSlot, local);

			// The expected matrix is built step by step from left to right. Equal bits need the
			// same grouping: multiplying the local matrix and the scale together first could round
			// differently.
			auto expected = test.frame != nullptr ? test.frame->getModelMatrix() : Matrix4::identity();

			if ( test.applyLocal )
			{
				expected = expected * local;
			}

			// Even a product with the identity can change bits, for example -0.0 into 0.0, so the
			// multiplication is left out here just as the instance must leave it out.
			if ( test.meshScale != 1.0F )
			{
				expected = expected * Matrix4::scaling(Vector3{test.meshScale, test.meshScale, test.meshScale});
			}

			EXPECT_TRUE(sameBits(instance->drawModelMatrix(test.frame, Vector3{0.0F, 0.0F, 10.0F}, ReadSlot), expected));
		}
	}

	TEST_F(UniqueDrawing, AThreeLayerMeshShowsEachLayersColour)
	{
		/* Three slabs side by side along x, one sub-geometry each; the layers draw them in red, green and blue. */
		using Shape = Graphics::Geometry::Interface::Shape;
		Shape shape;
		Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{shape};

		for ( const float x : {-1.0F, 0.0F, 1.0F} )
		{
			// Each slab is 0.8 wide around its x: the first goes from -1.4 to -0.6 and the second
			// from -0.4 to 0.4. The gap of 0.2 keeps their silhouettes from sharing an edge in the
			// front plane.
			const auto slab = Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(Vector3{x + 0.4F, 0.5F, 0.5F}, Vector3{x - 0.4F, -0.5F, -0.5F}, {});
			ASSERT_TRUE(assembler.merge(slab, true));
		}

		auto geometry = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "Slabs", Graphics::Geometry::EnableNormal);
		ASSERT_TRUE(geometry->load(shape));
		ASSERT_TRUE(waitFor(geometry));
		// The merge must have kept the three slabs apart as sub-geometries, since each layer draws
		// one of them with its own material.
		ASSERT_EQ(geometry->subGeometryCount(), 3U);

		auto mesh = std::make_shared< Graphics::Renderable::MultiLayerMeshResource >(this->resources(), "Slabs");
		// The order of the materials is that of the slabs: layer 0 is the left slab in red, layer
		// 2 the right one in blue.
		ASSERT_TRUE(mesh->load(geometry, std::vector< std::shared_ptr< Graphics::Material::Interface > >{this->solid("Red", Red), this->solid("Green", Green), this->solid("Blue", Blue)}));
		ASSERT_TRUE(waitFor(mesh));
		ASSERT_EQ(mesh->layerCount(), 3U);

		const auto instance = std::make_shared< Unique >(mesh, 0);
		const auto frame = this->drawInstance(instance, 3);

		const Tests::Offscreen::Color colours[]{Red, Green, Blue};
		const float centres[]{-1.0F, 0.0F, 1.0F};

		for ( size_t layer = 0; layer < 3; ++layer )
		{
			SCOPED_TRACE(::testing::Message() << "layer " << layer);

			// The unit cube narrowed to 0.8 along x and moved to the centre gives the same box as
			// the slab generated above, so the cube's mask can serve for it.
			const auto slab = Matrix4::translation(Vector3{centres[layer], 0.0F, 0.0F}) * Matrix4::scaling(Vector3{0.8F, 1.0F, 1.0F});
			const auto mask = this->cubeMask(slab);
			const auto edges = Tests::InstanceTesting::edgePixels(mask, TargetSize);
			size_t checked = 0;

			for ( uint32_t index = 0; index < TargetSize * TargetSize; ++index )
			{
				// Only the inside of the slab is compared. On the outline the GPU and the CPU may
				// decide differently whether a pixel is covered.
				if ( !mask[index] || edges[index] )
				{
					continue;
				}

				++checked;

				for ( size_t channel = 0; channel < 3; ++channel )
				{
					// The frame has four bytes per pixel in rows of TargetSize pixels, and alpha
					// is not compared. The assertion is fatal so that a wrong colour reports one
					// pixel and not the whole slab.
					ASSERT_NEAR(frame[index * 4 + channel], colours[layer][channel] * 255.0F, 2.0F) << "pixel " << index % TargetSize << ", " << index / TargetSize;
				}
			}

			// Without a minimum the loop would pass when the mask is empty or is all outline.
			EXPECT_GT(checked, 20U);
		}
	}
}

namespace Ovl::Graphics::RenderableInstance
{
	TEST_F(UniqueDrawing, TheAdvancedMatricesGoAsTheViewAndThreeAffineModelRowsWithinTheGuaranteedBytes)
	{
		struct Case
		{
			const char * name;
			bool complex;
			uint32_t pushBytes;
		};

		/* A complex material takes the advanced matrices: the projection from the view block, the view and the model apart. */
		const Case cases[]{
			{"model-view-projection", false, 68},
			{"advanced matrices", true, Unique::AdvancedMatricesBytes},
		};

		const auto geometry = this->cube();
		const Vector3 position{0.5F, -0.25F, 0.5F};
		// The scale differs on each axis and the position is off centre, so a mix-up of rows or
		// columns in the split matrices would distort or move the silhouette.
		const Frame world{position, Vector3{0.75F, 1.25F, 1.0F}};

		for ( const auto & [name, complex, pushBytes] : cases )
		{
			SCOPED_TRACE(name);

			auto material = this->solid(std::string{"Red "} + name, Red);
			// The switch is set before the mesh is made and readied, because it decides which
			// matrices the generated program takes.
			material->complex = complex;
			const auto cube = this->mesh(std::string{"Cube "} + name, geometry, material);
			const auto instance = std::make_shared< Unique >(cube, 0);

			const auto frame = this->drawInstance(instance, 1, &world);
			// Both ways of passing the matrices must put the cube on the same pixels; only the
			// program and its push constants may differ.
			EXPECT_TRUE(matchesMask(frame, this->cubeMask(world.getModelMatrix()), Red));

			// The program is looked up with a key built for the same target, pass and layer 0 as
			// the draw. A key that differs in one part finds nothing, hence the null check before
			// its use.
			const auto program = cube->findCachedProgram(m_target, instance->buildProgramCacheKey(Renderable::ProgramType::Rendering, RenderPassType::SimplePass, Abstract::mainRenderPassHandle(*m_target), 0, false));
			ASSERT_NE(program, nullptr);
			EXPECT_EQ(program->wasAdvancedMatricesEnabled(), complex);

			uint32_t bytes = 0;

			for ( const auto & range : program->pipelineLayout()->pushConstantRanges() )
			{
				// The size in use is the end of the furthest range, not the sum of the sizes,
				// since ranges of different stages may overlap. A range of 4 bytes at offset 64
				// ends at 68.
				bytes = std::max(bytes, range.offset + range.size);
			}

			EXPECT_EQ(bytes, pushBytes);
		}
	}

	TEST_F(UniqueDrawing, AMissingMaterialSetSkipsTheDrawAndIsTracedOncePerInstance)
	{
		auto material = this->solid("Setless", Red);
		const auto cube = this->mesh("Setless cube", this->cube(), material);
		const auto first = std::make_shared< Unique >(cube, 0);
		const auto second = std::make_shared< Unique >(cube, 0);
		const Tessaline::Generator::SceneData noScene{};

		ASSERT_TRUE(first->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));
		ASSERT_TRUE(second->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));
		// The set is withdrawn only after both instances are ready. Their pipeline layouts thus
		// already declare the material set, and it is the draw that finds it missing.
		material->withoutSet = true;

		const auto frame = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
			// Three rounds over two instances make six refused draws, enough to tell a trace per
			// draw from a trace per instance.
			for ( int repeat = 0; repeat < 3; ++repeat )
			{
				first->render(this->simpleRequest(), commandBuffer);
				second->render(this->simpleRequest(), commandBuffer);
			}
		});

		/* Nothing was drawn: every pixel keeps the clear colour. */
		EXPECT_TRUE(Tests::InstanceTesting::isClear(frame));

		size_t violations = 0;

		for ( const auto & entry : m_traces.entries() )
		{
			violations += entry.tag == "RenderableInstance" && entry.message.starts_with("Descriptor set contract violation: the sealed pipeline layout declares the 'PerModelLayer (material)' set") ? 1 : 0;
		}

		// Two traces mean one per instance. A trace per draw would give 6, and a single one for
		// the shared material would give 1.
		EXPECT_EQ(violations, 2U);
		material->withoutSet = false;
	}
}

namespace Ovl::Graphics::RenderableInstance
{
	// Follows the skinning from the creation of its resources to the pixels, with one instance
	// drawn at three joint positions.
	TEST_F(UniqueDrawing, AMovedJointMovesTheSkinnedCube)
	{
		/* Every vertex bound to joint 0 with its whole weight: the cube goes wherever the joint's matrix puts it. */
		const auto cube = this->skinnedCube("SkinnedCube", Vector4{0.0F, 0.0F, 0.0F, 0.0F}, Vector4{1.0F, 0.0F, 0.0F, 0.0F});
		ASSERT_NE(cube, nullptr);

		const auto instance = std::make_shared< Unique >(cube, 0);
		const Tessaline::Generator::SceneData noScene{};

		/* Not ready before its skinning resources exist; getting ready makes them. */
		EXPECT_TRUE(instance->isMissingSkinningResources());
		ASSERT_TRUE(instance->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));
		EXPECT_FALSE(instance->isMissingSkinningResources());
		EXPECT_TRUE(instance->isReadyToRender(m_target));
		EXPECT_EQ(instance->skinningJointCount(), 1U);

		// The first move is zero and checks the bind pose; the others go to opposite sides, so a
		// joint matrix kept from the draw before would show the cube in the wrong place.
		const Vector3 moves[]{{0.0F, 0.0F, 0.0F}, {0.8F, 0.3F, 0.0F}, {-0.9F, -0.4F, 0.0F}};
		uint64_t cursor = 100;

		for ( const auto & move : moves )
		{
			SCOPED_TRACE(::testing::Message() << "joint at " << move[0] << ", " << move[1]);

			const std::array< Matrix4, 1 > joint{Matrix4::translation(move)};
			ASSERT_TRUE(instance->updateSkinningMatrices(joint));
			// Each draw must count as a new frame. With the cursor unchanged, matrices handed over
			// after a flush wait for the next frame and the cube would stay where it was.
			Abstract::s_skinningFrameCursor.store(++cursor);

			const auto frame = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
				instance->render(this->simpleRequest(), commandBuffer);
			});
			EXPECT_TRUE(matchesMask(frame, this->cubeMask(Matrix4::translation(move)), Red));
		}

		// The cursor is shared beyond this fixture, so it is put back to 0 for the tests that
		// follow.
		Abstract::s_skinningFrameCursor.store(0);
	}

	TEST_F(UniqueDrawing, ABoneIndexOutsideTheSkinningMatricesWeighsNothing)
	{
		/* Half of each vertex on joint 0, half on an index the instance has no matrix for: only the first half counts
		 * (nothing renormalises it), so the cube is drawn at half the joint's placement. An index trusted after a
		 * conversion to an integer would read joint 0 for -0.5 (and whatever the conversion gives for the others). */
		struct Case
		{
			const char * label;
			float bone;
		};

		// With one joint the only valid index is 0, so 1.0 is already the first one outside. NaN
		// needs care in the range check: comparisons such as >= are false for it, so it is kept
		// out by requiring the index to be in range, not by rejecting what is beyond.
		const std::vector< Case > cases{
			{"the joint count", 1.0F}, {"far past the end", 1.0e9F}, {"2^32, which wraps to 0 as an unsigned", 4294967296.0F},
			{"minus one", -1.0F}, {"minus a half, which truncates to 0", -0.5F}, {"not a number", std::numeric_limits< float >::quiet_NaN()},
			{"infinity", std::numeric_limits< float >::infinity()}};

		uint64_t cursor = 200;

		for ( const auto & [label, bone] : cases )
		{
			SCOPED_TRACE(label);

			// The cursor makes the names differ from case to case: the first cube is
			// BadBoneCube200, and its geometry, skeleton and material take their names from it.
			const auto cube = this->skinnedCube(std::string{"BadBoneCube"} + std::to_string(cursor), Vector4{0.0F, bone, 0.0F, 0.0F}, Vector4{0.5F, 0.5F, 0.0F, 0.0F});
			ASSERT_NE(cube, nullptr);

			const auto instance = std::make_shared< Unique >(cube, 0);
			const Tessaline::Generator::SceneData noScene{};
			ASSERT_TRUE(instance->getReadyForRender(noScene, m_target, SimplePass, this->renderer()));

			const Vector3 move{0.8F, -0.6F, 0.0F};
			const std::array< Matrix4, 1 > joint{Matrix4::translation(move)};
			ASSERT_TRUE(instance->updateSkinningMatrices(joint));
			Abstract::s_skinningFrameCursor.store(++cursor);

			const auto frame = this->draw([&] (const Vulkan::CommandBuffer & commandBuffer) {
				instance->render(this->simpleRequest(), commandBuffer);
			});
			// The translation is applied first and then halved with the cube: the side becomes 0.5
			// and the centre (0.4, -0.3, 0). If the bad index read joint 0 as well, the weights
			// would add up to 1 and the full cube would appear at (0.8, -0.6, 0).
			EXPECT_TRUE(matchesMask(frame, this->cubeMask(Matrix4::scaling(Vector3{0.5F, 0.5F, 0.5F}) * Matrix4::translation(move)), Red));
		}

		Abstract::s_skinningFrameCursor.store(0);
		// An index outside the range is left out quietly: it must not show up as an error in the
		// traces either.
		EXPECT_EQ(Tests::InstanceTesting::errorCount(m_traces), 0U);
	}
}
