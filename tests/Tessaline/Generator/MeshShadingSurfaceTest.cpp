/*
 * Builds the task and mesh stages of mesh-shading surfaces for a table of variants and checks both
 * that they compile and that their source holds the expected text. A variant first configures the
 * fixture's fake target, geometry, material and renderable, then a small generator runs the shared
 * generation road over them. That generator refuses on purpose once both sources are written, so
 * success travels through its public flag and culling expression, not through the road's return
 * value. The program it still holds afterwards is what the test compiles and searches.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Generator/MeshShadingSurface.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Tessaline/MeshShader.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/TaskShader.hpp"

/* lavapipe has no mesh shading: the stages are generated as the scene and shadow generators would, then compiled with
 * glslang and validated with spirv-val. */

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Tests::GeneratorFixture::expectStageCompiles;

		/** @brief How the mesh stage draws: its matrix sources and target. */
		struct Variant
		{
			// Serves as the trace label and as the whole program cache key, so two variants must
			// not share a name.
			const char * name;
			bool heightfield;
			bool instanceTransforms;
			bool advancedMatrices;
			bool cubemap;
			const char * displacement;
			/* The culling matrix the task stage tests tiles with (empty: no culling). */
			std::string cullingMatrix;
		};

		/**
		 * @brief Generates a task and a mesh stage of a mesh-shading surface, the way the shadow-casting generator's mesh
		 * path does, then stops the road (the program has no fragment stage and lavapipe could not draw it).
		 */
		class MeshSurfaceProgram final : public Abstract
		{
			public:

				// The variant and the material are kept by reference, so both must outlive the
				// generator; the target and the instance are shared.
				MeshSurfaceProgram (const Variant & variant, std::shared_ptr< const Graphics::RenderTarget::Abstract > target, std::shared_ptr< const Graphics::RenderableInstance::Abstract > instance, const Graphics::Material::Interface & material)
					: Abstract{"MeshSurface", std::move(target), std::move(instance), 0}, m_variant{variant}, m_material{material}
				{

				}

				[[nodiscard]]
				Base::ExactKey
				computeProgramCacheKey () const override
				{
					// The name stands for the whole variant: flags that differ under the same name
					// would still give equal keys.
					Base::ExactKey key;
					key.appendText(m_variant.name);

					return key;
				}

				[[nodiscard]]
				const char * generatorClassId () const noexcept override { return "MeshSurface"; }

				// Filled while the stages are generated, then compared by the test with the
				// variant's expected expression; it stays empty when tiles are not culled.
				std::string cullingMatrix;
				// The one sign that both stages were written, since the road reports false on
				// success and on failure alike.
				bool generated{false};

			private:

				// Enables the sets whose blocks onGenerateShadersCode() declares. The conditions
				// here and there must stay in step, or a block would be declared in a set that was
				// never enabled.
				void
				prepareUniformSets (SetIndexes & setIndexes) override
				{
					// Same condition as the view block's declaration: a cubemap or advanced
					// matrices make the mesh stage read the view.
					if ( m_variant.cubemap || m_variant.advancedMatrices )
					{
						setIndexes.enableSet(SetType::PerView);
					}

					if ( m_variant.instanceTransforms )
					{
						setIndexes.enableSet(SetType::PerSceneTransforms);
					}

					if ( m_variant.heightfield )
					{
						setIndexes.enableSet(SetType::PerModel);
					}

					setIndexes.enableSet(SetType::PerModelLayer);
				}

				bool
				onGenerateShadersCode (Program & program) override
				{
					auto * mesh = program.initMeshShader("MeshSurfaceMeshShader", MeshOutputTopology::Triangles, MeshSurfaceMaxVertices, MeshSurfaceMaxPrimitives, {32, 1, 1});
					auto * task = program.initTaskShader("MeshSurfaceTaskShader", {32, 1, 1});

					if ( mesh == nullptr || task == nullptr )
					{
						return false;
					}

					// Mesh stages have no gl_InstanceIndex built-in, so the index is read from the
					// push constants instead.
					mesh->setInstanceIndexExpression(meshSurfaceInstanceIndexExpression());

					if ( m_variant.cubemap )
					{
						mesh->enableFeature(VertexFeature::CubemapMultiview);
						// GLSL offers the multiview view index only once this extension is enabled
						// in the stage.
						mesh->setExtensionBehavior("GL_EXT_multiview", "enable");
					}

					if ( m_variant.instanceTransforms )
					{
						mesh->enableFeature(VertexFeature::InstanceTransforms);
					}

					if ( m_variant.advancedMatrices )
					{
						mesh->enableFeature(VertexFeature::AdvancedMatrices);
					}

					// Used behind the heightfield test alone, because PerModel is enabled for
					// heightfields only.
					const auto model = program.setIndexes().set(SetType::PerModel);

					// Both stages need the heights: the task stage reads one at the tile's origin,
					// the mesh stage one for its vertices.
					if ( m_variant.heightfield && (!declareHeightfieldSurface(*mesh, model, false) || !declareHeightfieldSurface(*task, model, false)) )
					{
						return false;
					}

					if ( !this->declareMatrixPushConstantBlock(*mesh) || !this->declareMatrixPushConstantBlock(*task) )
					{
						return false;
					}

					if ( (m_variant.cubemap || m_variant.advancedMatrices) && !this->declareViewUniformBlock(*mesh, 0) )
					{
						return false;
					}

					if ( m_variant.instanceTransforms && !this->declareInstanceTransformsBlock(*mesh) )
					{
						return false;
					}

					if ( !mesh->requestSynthesizeInstruction("gl_Position") )
					{
						return false;
					}

					// The order matters: the first call writes the culling expression that the
					// second one reads, and || runs them left to right. For "flat grid" it becomes
					// pcMatrices.modelViewProjectionMatrix; for the cubemap it stays empty.
					if ( !declareMeshSurfaceCullingMatrix(*this, *task, cullingMatrix) ||
						 !generateMeshShadingSurface(*this, m_material, *task, *mesh, cullingMatrix) )
					{
						return false;
					}

					// The mesh source is written only if the task source was, so true vouches for
					// both.
					generated = task->generateSourceCode(*this) && mesh->generateSourceCode(*this);

					/* The stages are all a test needs. */
					return false;
				}

				bool onCreateDataLayouts (Graphics::Renderer & /*renderer*/, const SetIndexes & /*setIndexes*/, SetLayouts & /*setLayouts*/, PushConstantRanges & /*pushConstantRanges*/) override { return false; }

				bool onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & /*pipeline*/) override { return false; }

				const Variant & m_variant;
				const Graphics::Material::Interface & m_material;
		};

		class MeshShadingSurfaceTest : public Tests::GeneratorFixture::GeneratorDrawingTest
		{
			protected:

				/** @brief The variant's stages, generated on the fixture's renderer for a target of the variant's kind. */
				[[nodiscard]]
				std::unique_ptr< MeshSurfaceProgram >
				generate (const Variant & variant)
				{
					// The target is new for each call, while the geometry, material and renderable
					// are members set again in place. Whatever one variant sets must therefore be
					// set for all, or it would leak into the next.
					m_target = std::make_shared< Tests::FakeRenderTarget >();
					m_target->cubemap = variant.cubemap;

					m_geometry.setGeometryFlags(Graphics::Geometry::EnableMeshShadingSurface | (variant.heightfield ? Graphics::Geometry::EnableHeightfieldSurface : 0U));
					m_material.meshSurfaceParameters = true;
					m_material.surfaceDisplacement = variant.displacement;
					m_renderable.levelZero = &m_geometry;
					m_renderable.materials = {&m_material};

					auto instance = std::make_shared< Tests::FakeRenderableInstance >();
					instance->placed = &m_renderable;

					auto generator = std::make_unique< MeshSurfaceProgram >(variant, m_target, instance, m_material);
					// False is the expected answer even when all went well; callers must look at
					// the generated flag.
					EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));

					return generator;
				}

				std::shared_ptr< Tests::FakeRenderTarget > m_target;
				Tests::FakeGeometry m_geometry;
				Tests::FakeMaterial m_material{false, Graphics::BlendingMode::None};
				Tests::FakeRenderable m_renderable;
		};

		bool
		contains (const std::string & source, const std::string & text)
		{
			// An exact, case-sensitive match: a change of spacing in the generated code is enough
			// to make it fail.
			return source.find(text) != std::string::npos;
		}
	}

	TEST_F(MeshShadingSurfaceTest, TheTaskAndMeshStagesCompileForEachSurfaceAndMatrixSource)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");

		// Columns follow the order of Variant's fields. In the instance matrices, the index is
		// doubled: instance 3 reads entry 6.
		const std::vector< Variant > variants{
			{"flat grid", false, false, false, false, "", "pcMatrices.modelViewProjectionMatrix"},
			{"flat grid with instance transforms", false, true, false, false, "",
				"pcMatrices.viewProjectionMatrix * ubInstanceTransforms.instanceMatrices[floatBitsToUint(pcMatrices.meshSurfaceView.w) * 2]"},
			{"flat grid with advanced matrices and instance transforms", false, true, true, false, "",
				"ubView.projectionMatrix * pcMatrices.viewMatrix * ubInstanceTransforms.instanceMatrices[floatBitsToUint(pcMatrices.meshSurfaceView.w) * 2]"},
			{"flat grid with a displacing material", false, false, false, false, "const float msDepth = 0.25 * msMetresPerUV * sin(msUV.x + msUVStep) * (1.0 - msDistance / 100.0);", "pcMatrices.modelViewProjectionMatrix"},
			{"heightfield", true, false, false, false, "", "pcMatrices.modelViewProjectionMatrix"},
			{"heightfield with instance transforms", true, true, false, false, "",
				"pcMatrices.viewProjectionMatrix * ubInstanceTransforms.instanceMatrices[floatBitsToUint(pcMatrices.meshSurfaceView.w) * 2]"},
			{"flat grid into a shadow cubemap", false, false, false, true, "", ""},
		};

		for ( const auto & variant : variants )
		{
			SCOPED_TRACE(variant.name);

			const auto generator = this->generate(variant);
			// Stops here if a stage was not written, as the refused road alone would not tell.
			ASSERT_TRUE(generator->generated);

			// The generator keeps its program although the road returned false, and the references
			// taken below are valid while it lives.
			const auto & program = *generator->shaderProgram();
			ASSERT_NE(program.taskShader(), nullptr);
			ASSERT_NE(program.meshShader(), nullptr);
			// A fatal failure inside the helper leaves only the helper, so this wrapper is what
			// ends the test.
			ASSERT_NO_FATAL_FAILURE(expectStageCompiles(*program.taskShader(), Tests::ShaderStage::Task));
			ASSERT_NO_FATAL_FAILURE(expectStageCompiles(*program.meshShader(), Tests::ShaderStage::Mesh));

			const auto & task = program.taskShader()->sourceCode();
			const auto & mesh = program.meshShader()->sourceCode();

			/* Culling through the matrix the mesh stage draws with; none for a cubemap's faces. */
			EXPECT_EQ(generator->cullingMatrix, variant.cullingMatrix);
			EXPECT_EQ(contains(task, "cullMatrix"), !variant.cullingMatrix.empty()) << task;

			/* One payload in both stages. */
			for ( const auto * source : {&task, &mesh} )
			{
				// The task stage hands this payload to the mesh stage, so the two declarations
				// have to match.
				EXPECT_TRUE(contains(*source, "taskPayloadSharedEXT MeshSurfaceTile msSurface;")) << *source;
			}

			/* A heightfield rests on its triangulated grid; a flat grid on y = 0. */
			EXPECT_EQ(contains(mesh, "msBaseHeight(msXZ)"), variant.heightfield);
			EXPECT_EQ(contains(task, "hfHeight(origin, 0)"), variant.heightfield);
			EXPECT_EQ(contains(mesh, "const vec3 vaNormal = vec3(0.0, 1.0, 0.0);"), !variant.heightfield);

			/* Without the material's displacement the surface stays at its base. */
			EXPECT_EQ(contains(mesh, "const float msDepth = 0.0;"), std::string{variant.displacement}.empty()) << mesh;

			/* At most 117 vertices and 256 triangles per workgroup of 32. */
			EXPECT_TRUE(contains(mesh, "layout(triangles, max_vertices = 117, max_primitives = 256) out;")) << mesh;
			// A culled tile emits zero workgroups, so no mesh stage runs for it; otherwise 4
			// meshlets per side give 16 workgroups.
			EXPECT_TRUE(contains(task, "EmitMeshTasksEXT(tileCulled ? 0u : meshletsPerSide * meshletsPerSide, 1u, 1u);")) << task;
		}
	}

	TEST(MeshShadingSurfaceInstanceIndex, IsTheViewVectorsFourthComponentReadAsBits)
	{
		// The bits are reinterpreted, not converted: index 1 must be stored as the integer's bits,
		// since a float 1.0 would read back as 1065353216.
		EXPECT_EQ(meshSurfaceInstanceIndexExpression(), "floatBitsToUint(pcMatrices.meshSurfaceView.w)");
		// Equal addresses show that repeated calls return the same string object, not a fresh one.
		EXPECT_EQ(&meshSurfaceInstanceIndexExpression(), &meshSurfaceInstanceIndexExpression());
	}
}
