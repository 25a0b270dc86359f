/*
 * Checks the shader programs generated for drawing one layer of a renderable: that their stages
 * compile and validate, that descriptor sets, cache keys and pipeline states follow the job, and
 * that drawn attachments hold the expected values. Test doubles for material, geometry, renderable
 * and instance stand in for a real scene's content; a test sets their fields first, then makes a
 * generator, runs it and inspects the program. The drawing tests add float attachments, fill the
 * shader's blocks with identity matrices by reflection, and read the centre texel back. A double
 * that was changed has to be put back before the next case relies on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "SceneRenderingScenes.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Generator/SceneRendering.hpp"
#include "Tessaline/LightGeneratorTesting.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/UniformBufferObject.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Graphics::RenderPassType;
		using Tests::ShaderStage;

		/** @brief A material whose kind, blending and surface declarations the test chooses; it makes no GPU object. */
		class SurfaceMaterial final : public Graphics::Material::Interface
		{
			public:

				explicit SurfaceMaterial (uint32_t flags = 0) noexcept : Interface{Tests::FakeServiceProvider::instance(), "SurfaceMaterial", flags} { }

				OVL_DECLARE_RESOURCE_IDENTITY("SurfaceMaterial");

				// Loading reports failure while the creation steps further down report success:
				// this material is set up through its public fields and not from data.
				bool load () override { return false; }
				bool load (const Json::Value & /*data*/) override { return false; }
				bool updateVideoMemory (uint32_t /*frameIndex*/) override { return true; }
				[[nodiscard]] bool isComplex () const noexcept override { return complex; }
				[[nodiscard]] bool useEnvironmentCubemap () const noexcept override { return environmentCubemap; }
				[[nodiscard]] std::string reactiveMaskExpression () const override { return reactiveMask; }
				[[nodiscard]] bool writesGeometryBuffer () const noexcept override { return geometryBuffer; }
				[[nodiscard]] Graphics::BlendingMode blendingMode () const noexcept override { return m_mode; }
				// Mode and flag change together, so code that asks the flag and code that asks the
				// mode get the same answer.
				void enableBlending (Graphics::BlendingMode mode) override { m_mode = mode; this->enableFlag(Graphics::Material::BlendingEnabled); }

				bool
				setupLightGenerator (LightGenerator & lightGenerator) const override
				{
					// Refuses before anything is declared, so the light generator is left without
					// a surface from this material.
					if ( refuses == Refusal::LightSetup )
					{
						return false;
					}

					// The lit lane test expects this albedo and the roughness below in its
					// attachments, so a change here has to be made there too.
					lightGenerator.declareSurfaceAlbedo("vec4(0.8, 0.6, 0.4, 1.0)");
					lightGenerator.declareSurfaceRoughness("0.4");

					if ( normalMap )
					{
						// Tilted away from the z axis so that the normal differs from a flat one,
						// and normalized because its components alone do not have length 1.
						lightGenerator.declareSurfaceNormal("normalize(vec3(0.1, 0.2, 1.0))");
					}

					if ( opacity )
					{
						lightGenerator.declareSurfaceOpacity("(0.75)");
					}

					return true;
				}

				// This hook and the two below write no code. They only report whether their step
				// succeeds, so a test can stop the generation at one chosen step.
				bool prepareVertexStage (Generator::Abstract & /*generator*/, AbstractVertexStage & /*vertexStage*/) const override { return refuses != Refusal::VertexPreparation; }
				bool generateVertexShaderCode (Generator::Abstract & /*generator*/, AbstractVertexStage & /*vertexStage*/) const override { return refuses != Refusal::VertexCode; }
				bool generateFragmentShaderCode (Generator::Abstract & /*generator*/, LightGenerator & /*lightGenerator*/, FragmentShader & /*fragmentShader*/) const override { return refuses != Refusal::FragmentCode; }
				[[nodiscard]] const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept override { return m_surface; }
				[[nodiscard]] Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept override { return m_surface; }
				[[nodiscard]] uint32_t frameCount () const noexcept override { return 1; }
				[[nodiscard]] uint32_t duration () const noexcept override { return 0; }
				[[nodiscard]] uint32_t frameIndexAt (uint32_t /*sceneTime*/) const noexcept override { return 0; }
				[[nodiscard]] std::string fragmentColor () const override { return color; }
				[[nodiscard]] std::string emissionMultiplier () const override { return emission; }
				[[nodiscard]] std::string lightFaceExpression () const override { return lightFace; }
				// Null until a test or the fixture assigns a layout. A generation that reaches the
				// layouts without one fails with an error, which the refusal test relies on.
				[[nodiscard]] std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout () const noexcept override { return layout; }
				[[nodiscard]] uint32_t UBOIndex () const noexcept override { return 0; }
				[[nodiscard]] uint32_t UBOAlignment () const noexcept override { return 0; }
				[[nodiscard]] uint32_t UBOOffset () const noexcept override { return 0; }
				[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet (uint32_t /*frameIndex*/) const noexcept override { return nullptr; }

				[[nodiscard]]
				Declaration::UniformBlock
				getUniformBlock (uint32_t set, uint32_t binding) const override
				{
					// Set and binding come from the generator, which decides the numbering. The
					// single vec4 takes 16 bytes in std140, without padding.
					Declaration::UniformBlock block{set, binding, Declaration::MemoryLayout::Std140, "Material", "ubMaterial"};
					block.addMember(Declaration::VariableType::Vec4, "diffuseColor");

					return block;
				}

				bool create (Graphics::Renderer & /*renderer*/, const std::stop_token & /*stopToken*/) override { return true; }
				void destroy () override { }
				[[nodiscard]] std::string getSharedUniformBufferIdentifier () const override { return "SurfaceMaterial"; }
				bool createElementInSharedBuffer (Graphics::Renderer & /*renderer*/, const std::string & /*identifier*/) override { return true; }
				bool createDescriptorSetLayout (Vulkan::LayoutManager & /*layoutManager*/, const std::string & /*identifier*/) override { return true; }
				bool createDescriptorSet (Graphics::Renderer & /*renderer*/, const Vulkan::UniformBufferObject & /*uniformBufferObject*/) override { return true; }

				/** @brief The step of the generation the material refuses, if any. */
				enum class Refusal : uint8_t
				{
					None,
					LightSetup,
					VertexPreparation,
					VertexCode,
					FragmentCode
				};

				// The settings of the double: the overrides above read these fields on each call,
				// so a value written before the generation is the one it sees.
				Refusal refuses{Refusal::None};
				bool complex{false};
				bool environmentCubemap{false};
				bool normalMap{false};
				bool opacity{false};
				// True by default, so the geometry lanes are written; a test turns it off to see
				// them masked.
				bool geometryBuffer{true};
				std::string reactiveMask;
				std::string emission;
				std::string lightFace;
				std::string color{"vec4(0.25, 0.5, 0.75, 1.0)"};
				std::shared_ptr< Vulkan::DescriptorSetLayout > layout;

			private:

				Graphics::BlendingMode m_mode{Graphics::BlendingMode::None};
				Physics::SurfacePhysicalProperties m_surface;
		};

		/** @brief Normals, tangent frames and texture coordinates: what every lit pass may read. */
		constexpr uint32_t LitGeometryFlags{Graphics::Geometry::EnableNormal | Graphics::Geometry::EnableTangentSpace | Graphics::Geometry::EnablePrimaryTextureCoordinates};

		// Declared ahead because the fixture names it in a method's parameter. A reference to a
		// vector of it needs no complete type; the method's body comes after the definition.
		struct CompileRow;

		/**
		 * @brief Scene programs on the renderer: a lit scene with instance-transform buffers, one renderable of one layer
		 * over a lit geometry, an instance of it, and the material's layout registered.
		 */
		class SceneRenderingTest : public Tests::GeneratorFixture::GeneratorDrawingTest
		{
			protected:

				void
				SetUp () override
				{
					GeneratorDrawingTest::SetUp();

					// A fatal failure in the base class returns only from the base method. Without
					// this check, the lines below would use an offscreen target that may not have
					// been made.
					if ( this->HasFatalFailure() )
					{
						return;
					}

					// The target only borrows the framebuffer; the offscreen object has to stay
					// alive as long as the target is used.
					m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();

					m_scene = Tests::makeProgramScene(this->renderer(), {});
					// A fatal failure in SetUp keeps the test body from running, so the tests can
					// use the scene without checking it. TearDown still runs.
					ASSERT_NE(m_scene.scene, nullptr);

					auto & layoutManager = this->renderer().layoutManager();
					auto layout = layoutManager.prepareNewDescriptorSetLayout("SceneRenderingTestMaterial");
					ASSERT_NE(layout, nullptr);
					// Bindings are added to the prepared layout before it is created. The one
					// uniform buffer at binding 0 is visible to both stages, since the material's
					// block may be read in either.
					ASSERT_TRUE(layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
					ASSERT_TRUE(layoutManager.createDescriptorSetLayout(layout));
					m_material.layout = layout;

					/* A geometry with a vertex buffer feeds its attributes (one without is drawn by vertex pulling). */
					ASSERT_NO_FATAL_FAILURE(this->makeVertices(std::vector< float >(3 * 14, 0.0F), 14));
					// A borrowed pointer: a test that makes new vertices has to give its geometry
					// the new buffer, as the lane tests do with quads of their own. These zero
					// vertices only provide the attribute layout and are not drawn.
					m_geometry.vertices = m_vertices.get();
					m_geometry.setGeometryFlags(LitGeometryFlags);
					m_renderable.levelZero = &m_geometry;
					m_renderable.materials = {&m_material};
					// The instance asks for lighting itself; the scene's light set being enabled
					// is a separate condition, and the key test varies the two one at a time.
					m_instance = std::make_shared< Tests::FakeRenderableInstance >(Graphics::RenderableInstance::Abstract::EnableLighting);
					m_instance->placed = &m_renderable;
				}

				void
				TearDown () override
				{
					// Releases what was built on the renderer in SetUp before the base class takes
					// down its own part.
					m_instance.reset();
					m_material.layout.reset();
					m_scene = {};
					GeneratorDrawingTest::TearDown();
				}

				/** @brief A generator of the fixture's instance for the pass, on this renderer's device (no bindless table unless told). */
				std::unique_ptr< SceneRendering >
				makeGenerator (RenderPassType pass, bool bindlessTable = false)
				{
					// Covers the usual job, layer 0 of the fixture's instance in the fixture's
					// scene and target. Tests that change the layer, the target, the scene or the
					// instance construct the generator directly.
					return std::make_unique< SceneRendering >("SceneRendering", m_offscreen->renderTarget(), m_instance, 0, m_scene.data, pass, m_services.settings(), bindlessTable);
				}

				void expectRowsCompile (const std::vector< CompileRow > & rows);

				/** @brief Every generated stage compiles with glslang and validates; the push block fits and matches glslang's reflection. */
				static void
				expectValidProgram (const SceneRendering & generator)
				{
					const auto & program = generator.shaderProgram();
					// A missing program ends only this helper; a caller that goes on to use the
					// program has to check it as well.
					ASSERT_NE(program, nullptr);
					ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(*program));

					// Sums the vertex stage's blocks only. The pipeline layout's ranges have to
					// add up to the same number below, so a range added for some other block shows
					// as a difference.
					uint32_t pushBytes = 0;

					for ( const auto & block : program->vertexShader()->pushConstantBlocks() )
					{
						pushBytes += block.bytes();
						EXPECT_LE(block.bytes(), Abstract::MaxGuaranteedPushConstantBytes);

						std::string log;
						const auto reflected = Tests::reflectBlocks(ShaderStage::Vertex, program->vertexShader()->sourceCode(), &log);
						ASSERT_TRUE(reflected.contains(block.name())) << log;
						// Compares the size the generator computed with the one glslang lays out.
						// They part when padding is counted differently, and the bytes pushed at
						// draw time would then miss their members.
						EXPECT_EQ(reflected.at(block.name()).size, static_cast< int32_t >(block.bytes()));
					}

					// The limit is checked for the sum too, because the blocks share one push
					// constant space: two that fit alone may not fit together.
					EXPECT_LE(pushBytes, Abstract::MaxGuaranteedPushConstantBytes);

					// A generation that stopped early can leave a program without a pipeline
					// layout; there is then nothing to compare.
					if ( const auto & layout = program->pipelineLayout(); layout != nullptr )
					{
						uint32_t rangeBytes = 0;

						for ( const auto & range : layout->pushConstantRanges() )
						{
							rangeBytes += range.size;
						}

						EXPECT_EQ(rangeBytes, pushBytes);
					}
				}

				Tests::PrimaryServicesHarness m_services{Tests::lightGeneratorServices()};
				Tests::ProgramScene m_scene;
				SurfaceMaterial m_material;
				Tests::FakeGeometry m_geometry;
				Tests::FakeRenderable m_renderable;
				std::shared_ptr< Tests::FakeRenderableInstance > m_instance;
		};
	}

	/* The compile table: each pass with its options generates, links into a pipeline on lavapipe, and every stage
	 * compiles with glslang and validates. */
	namespace
	{
		// Rows are filled by position and leave out trailing fields, which keep their defaults. A
		// new field therefore belongs at the end: in "ambient into a cube map" it is the ninth
		// value that sets cubemap, and a field put in earlier would shift it.
		struct CompileRow
		{
			const char * name;
			RenderPassType pass;
			bool pcf{false};
			const char * pcfMethod{"Balanced"};
			bool normalMap{false};
			bool opacity{false};
			bool instancing{false};
			bool skinning{false};
			bool cubemap{false};
			bool cascaded{false};
			/** @brief Extra geometry flags (a heightfield or ocean surface). */
			uint32_t surface{0};
		};

		// Two tests share this table, one taking the rows whose pass is a light pass and the other
		// the rest, so each row runs in exactly one of them. The ocean row carries the heightfield
		// flag as well as its own.
		const std::vector< CompileRow > CompileRows{
			{"simple", RenderPassType::SimplePass},
			{"ambient", RenderPassType::AmbientPass},
			{"ambient, normal map and opacity", RenderPassType::AmbientPass, false, "Balanced", true, true},
			{"ambient, instancing", RenderPassType::AmbientPass, false, "Balanced", false, false, true},
			{"ambient, skinning", RenderPassType::AmbientPass, false, "Balanced", false, false, false, true},
			{"ambient into a cube map", RenderPassType::AmbientPass, false, "Balanced", false, false, false, false, true},
			{"ambient into a cascaded map", RenderPassType::AmbientPass, false, "Balanced", false, false, false, false, false, true},
			{"ambient over a heightfield", RenderPassType::AmbientPass, false, "Balanced", false, false, false, false, false, false, Graphics::Geometry::EnableHeightfieldSurface},
			{"ambient over an ocean", RenderPassType::AmbientPass, false, "Balanced", false, false, false, false, false, false, Graphics::Geometry::EnableHeightfieldSurface | Graphics::Geometry::EnableOceanSurface},
			{"directional", RenderPassType::DirectionalLightPass},
			{"directional shadow, PCF Performance", RenderPassType::DirectionalLightPassShadowMap, true, "Performance"},
			{"directional shadow, PCF Balanced", RenderPassType::DirectionalLightPassShadowMap, true, "Balanced"},
			{"directional shadow, PCF Quality", RenderPassType::DirectionalLightPassShadowMap, true, "Quality"},
			{"directional shadow, PCF Ultra", RenderPassType::DirectionalLightPassShadowMap, true, "Ultra"},
			{"directional CSM", RenderPassType::DirectionalLightPassCSM},
			{"directional CSM, PCF", RenderPassType::DirectionalLightPassCSM, true},
			{"point", RenderPassType::PointLightPass, false, "Balanced", true, true},
			{"point shadow", RenderPassType::PointLightPassShadowMap},
			{"point shadow, PCF Quality", RenderPassType::PointLightPassShadowMap, true, "Quality"},
			{"spot", RenderPassType::SpotLightPass, false, "Balanced", false, false, true},
			{"spot shadow, PCF", RenderPassType::SpotLightPassShadowMap, true, "Balanced", false, false, false, true},
			{"line", RenderPassType::LineLightPass},
			{"point into a cube map", RenderPassType::PointLightPass, false, "Balanced", false, false, false, false, true},
		};
	}

	/** @brief Generates each row of the table with its options and checks the program. */
	void
	SceneRenderingTest::expectRowsCompile (const std::vector< CompileRow > & rows)
	{
		Tests::FakeRenderTarget & target = *m_offscreen->renderTarget();

		for ( const auto & row : rows )
		{
			SCOPED_TRACE(row.name);

			auto & settings = m_services.settings();
			// Each row sets all the options, the false ones included, before the generator is
			// made. Nothing is left over from the row before, and the order of the rows does not
			// matter.
			settings.set< bool >(LightGenerator::EnablePCFKey, row.pcf);
			settings.set< std::string >(LightGenerator::PCFMethodKey, row.pcfMethod);
			m_material.normalMap = row.normalMap;
			m_material.opacity = row.opacity;
			m_instance->instancing = row.instancing;
			m_renderable.skeletal = row.skinning;
			// Skinning has two halves that have to agree: the renderable says it is skeletal, and
			// its geometry offers the influence and weight attributes that the vertex stage reads.
			m_geometry.setGeometryFlags(LitGeometryFlags | row.surface | (row.skinning ? Graphics::Geometry::EnableInfluence | Graphics::Geometry::EnableWeight : 0U));
			target.cubemap = row.cubemap;
			target.cascaded = row.cascaded;

			auto generator = this->makeGenerator(row.pass);
			// Not a fatal check, so one bad row does not hide the results of the rows after it.
			// The calls below allow for a program that is missing.
			EXPECT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			this->expectValidProgram(*generator);

			/* A surface geometry is read through its block in the model set, in both stages. */
			if ( row.surface != 0 && generator->shaderProgram() != nullptr )
			{
				const auto & program = *generator->shaderProgram();
				// The ocean geometry has both surface flags, so it is the ocean bit that decides
				// which block name to expect.
				const bool ocean = (row.surface & Graphics::Geometry::EnableOceanSurface) != 0;
				// The set number is asked of the program because it depends on the job. If the
				// model set were 2, the text would be "set = 2, binding = 2) uniform
				// OceanSurface".
				const auto block = "set = " + std::to_string(program.setIndexes().set(SetType::PerModel)) + ", binding = 2) uniform " + (ocean ? "OceanSurface" : "HeightfieldSurface");

				EXPECT_NE(program.vertexShader()->sourceCode().find(block), std::string::npos) << block;
				EXPECT_NE(program.fragmentShader()->sourceCode().find(block), std::string::npos) << block;
			}
		}

		target.cubemap = false;
		target.cascaded = false;
	}

	TEST_F(SceneRenderingTest, TheSimpleAndAmbientPassesGenerateAndCompile)
	{
		std::vector< CompileRow > rows;
		// Uses the generator's own test of what a light pass is, so a new row in the table lands
		// in the right test without further work.
		std::copy_if(CompileRows.begin(), CompileRows.end(), std::back_inserter(rows), [] (const CompileRow & row) { return !SceneRendering::isLightPass(row.pass); });

		this->expectRowsCompile(rows);
	}

	TEST_F(SceneRenderingTest, TheLightPassesGenerateAndCompile)
	{
		std::vector< CompileRow > rows;
		std::copy_if(CompileRows.begin(), CompileRows.end(), std::back_inserter(rows), [] (const CompileRow & row) { return SceneRendering::isLightPass(row.pass); });

		this->expectRowsCompile(rows);
	}

	/* A cube map drawn one pass per face (a device that loses clipped primitives past the first view of a multiview pass)
	 * reads each face's view matrix at the pushed face index, recorded in the program; drawn in one six-view pass, at
	 * the view index. The unlit and the lit vertex stages both. */
	TEST_F(SceneRenderingTest, ACubeMapDrawnFaceByFaceTakesTheFaceFromThePushedIndex)
	{
		Tests::FakeRenderTarget & target = *m_offscreen->renderTarget();
		target.cubemap = true;

		for ( const auto pass : {RenderPassType::AmbientPass, RenderPassType::PointLightPass} )
		{
			// One pass means that all six faces are drawn together as views; six passes mean one
			// face at a time.
			for ( const uint32_t layerPasses : {1U, 6U} )
			{
				SCOPED_TRACE(::testing::Message() << (pass == RenderPassType::AmbientPass ? "ambient" : "point") << ", " << layerPasses << " passes");
				target.layerPasses = layerPasses;

				auto generator = this->makeGenerator(pass);
				ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
				// This also proves that the push block with the extra index still fits the
				// guaranteed size and matches glslang's layout.
				ASSERT_NO_FATAL_FAILURE(this->expectValidProgram(*generator));

				const auto & program = *generator->shaderProgram();
				const auto & vertex = program.vertexShader()->sourceCode();

				if ( layerPasses > 1 )
				{
					// The two ways of finding the face exclude each other. A leftover gl_ViewIndex
					// would read view 0 in passes without multiview, and every face would be drawn
					// from the first one's direction.
					EXPECT_NE(vertex.find("ubView.instance[pcMatrices.faceIndex].viewMatrix"), std::string::npos) << vertex;
					EXPECT_EQ(vertex.find("gl_ViewIndex"), std::string::npos) << vertex;
					// The face index uses the offset named for the cascade index. Above zero means
					// that the program recorded it behind other members of the push block, and
					// that is where a draw has to write it.
					EXPECT_GT(program.cascadeIndexPushConstantOffset(), 0U);
				}
				else
				{
					EXPECT_NE(vertex.find("ubView.instance[gl_ViewIndex].viewMatrix"), std::string::npos) << vertex;
					EXPECT_EQ(vertex.find("faceIndex"), std::string::npos) << vertex;
				}
			}
		}

		target.cubemap = false;
		target.layerPasses = 1;
	}
}

namespace Ovl::Tessaline::Generator
{
	TEST_F(SceneRenderingTest, TwoInstancesOfOneLayerShareAKeyAndEachJobFieldChangesIt)
	{
		// Taken while all settings have their usual values. Each change below has to undo itself
		// before it returns, or the next key would differ for the wrong reason.
		const auto reference = this->makeGenerator(RenderPassType::AmbientPass)->computeProgramCacheKey();

		/* Another instance of the same renderable, layer, pass and target. */
		const auto sibling = std::make_shared< Tests::FakeRenderableInstance >(Graphics::RenderableInstance::Abstract::EnableLighting);
		sibling->placed = &m_renderable;
		const SceneRendering siblingGenerator{"SceneRendering", m_offscreen->renderTarget(), sibling, 0, m_scene.data, RenderPassType::AmbientPass, m_services.settings(), false};
		// The key leaves out which instance is drawn, so many instances of one renderable can use
		// a single program.
		EXPECT_EQ(siblingGenerator.computeProgramCacheKey(), reference);

		struct Change
		{
			const char * name;
			/* The key of the changed job, read while the change holds. */
			std::function< Base::ExactKey () > key;
		};

		auto & target = *m_offscreen->renderTarget();

		// The functions are only stored here and run one by one in the loop below, so each change
		// is in force just while its own key is computed.
		const std::vector< Change > changes{
			{"the debug lane", [&] {
				// The key is computed between setting the lane and setting it back; the copy
				// returned no longer depends on the settings.
				m_services.settings().set< uint32_t >(SceneRendering::DebugMaterialPropertiesLaneKey, 3);
				const auto key = this->makeGenerator(RenderPassType::AmbientPass)->computeProgramCacheKey();
				m_services.settings().set< uint32_t >(SceneRendering::DebugMaterialPropertiesLaneKey, 0);

				return key;
			}},
			{"the layer", [&] { return SceneRendering{"SceneRendering", m_offscreen->renderTarget(), m_instance, 1, m_scene.data, RenderPassType::AmbientPass, m_services.settings(), false}.computeProgramCacheKey(); }},
			{"a cube map target", [&] {
				target.cubemap = true;
				const auto key = this->makeGenerator(RenderPassType::AmbientPass)->computeProgramCacheKey();
				target.cubemap = false;

				return key;
			}},
			{"the pass", [&] { return this->makeGenerator(RenderPassType::SimplePass)->computeProgramCacheKey(); }},
			{"an unlit scene", [&] {
				// The first option is the lighting and the second the instance transforms. The
				// scene is held in a local variable because its data points into it while the key
				// is computed.
				const auto unlitScene = Tests::makeProgramScene(this->renderer(), {false, true});

				return SceneRendering{"SceneRendering", m_offscreen->renderTarget(), m_instance, 0, unlitScene.data, RenderPassType::AmbientPass, m_services.settings(), false}.computeProgramCacheKey();
			}},
			{"a scene without instance transforms", [&] {
				// The opposite of the case before: lit, but without the transform buffers, so just
				// one property differs from the reference.
				const auto bareScene = Tests::makeProgramScene(this->renderer(), {true, false});

				return SceneRendering{"SceneRendering", m_offscreen->renderTarget(), m_instance, 0, bareScene.data, RenderPassType::AmbientPass, m_services.settings(), false}.computeProgramCacheKey();
			}},
			{"the instance's lighting", [&] {
				// Made without the lighting flag, in a scene that is still lit: the instance's own
				// wish has to reach the key.
				const auto unlit = std::make_shared< Tests::FakeRenderableInstance >();
				unlit->placed = &m_renderable;

				return SceneRendering{"SceneRendering", m_offscreen->renderTarget(), unlit, 0, m_scene.data, RenderPassType::AmbientPass, m_services.settings(), false}.computeProgramCacheKey();
			}},
		};

		for ( const auto & change : changes )
		{
			SCOPED_TRACE(change.name);
			EXPECT_NE(change.key(), reference);
		}
	}

	/* The pipeline takes its layer's rasterization options: a double-sided layer (a ribbon seen from either side) is not
	 * culled, a layer without options keeps the defaults. Each case draws its own layer: the programs are cached per layer. */
	TEST_F(SceneRenderingTest, EachLayerRastersWithItsOwnOptions)
	{
		using Graphics::CullingMode;
		using Graphics::PolygonMode;

		Graphics::RasterizationOptions frontCulledClockwise{PolygonMode::Fill, CullingMode::Front};
		frontCulledClockwise.frontFaceClockwise = true;
		frontCulledClockwise.depthBiasEnabled = true;
		frontCulledClockwise.depthBiasConstantFactor = 1.25F;

		struct Case
		{
			const char * label;
			RenderPassType pass;
			VkCullModeFlags cullMode;
			VkFrontFace frontFace;
			/* A light pass biases a layer without options by its slope only. */
			float depthBiasConstant;
		};

		const std::vector< Case > cases{
			{"a double-sided layer", RenderPassType::SimplePass, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE, 0.0F},
			{"front culled, clockwise, biased, in a light pass", RenderPassType::PointLightPass, VK_CULL_MODE_FRONT_BIT, VK_FRONT_FACE_CLOCKWISE, 1.25F},
			{"a layer without options", RenderPassType::SimplePass, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE, 0.0F},
		};

		// The three layers share one material, so differences in the rasterization state cannot
		// come from the material.
		m_renderable.materials = {&m_material, &m_material, &m_material};
		// Two options for three layers: the third has no entry and has to fall back to the
		// defaults, which its case expects as back culling, counter-clockwise front faces and no
		// bias. The place of a case in the list is its layer.
		m_renderable.options = {{PolygonMode::Fill, CullingMode::None}, frontCulledClockwise};

		for ( uint32_t layer = 0; layer < cases.size(); ++layer )
		{
			const auto & entry = cases[layer];
			SCOPED_TRACE(entry.label);

			SceneRendering generator{"SceneRendering", m_offscreen->renderTarget(), m_instance, layer, m_scene.data, entry.pass, m_services.settings(), false};
			ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));
			ASSERT_NE(generator.shaderProgram()->graphicsPipeline(), nullptr);

			const auto & state = generator.shaderProgram()->graphicsPipeline()->rasterizationState();
			EXPECT_EQ(state.cullMode, entry.cullMode);
			EXPECT_EQ(state.frontFace, entry.frontFace);
			// Exact equality is fine here, because 1.25 and 0 have exact float values and the bias
			// is passed on without arithmetic.
			EXPECT_EQ(state.depthBiasConstantFactor, entry.depthBiasConstant);
		}

		m_renderable.materials = {&m_material};
		m_renderable.options.clear();
	}

	TEST_F(SceneRenderingTest, TheSetsFollowTheJob)
	{
		using enum SetType;

		struct Case
		{
			const char * name;
			RenderPassType pass;
			bool withScene;
			bool instancing;
			bool cubemap;
			bool skinning;
			// Compared in order and not just by content. A kind that the job does not need leaves
			// no gap: the layer's set is third in the plain ambient case and fourth when a light
			// is added.
			std::vector< SetType > sets;
		};

		const std::vector< Case > cases{
			{"ambient in a scene", RenderPassType::AmbientPass, true, false, false, false, {PerView, PerSceneTransforms, PerModelLayer}},
			{"a light pass adds the light", RenderPassType::PointLightPass, true, false, false, false, {PerView, PerSceneTransforms, PerLight, PerModelLayer}},
			{"skinning adds the model", RenderPassType::AmbientPass, true, false, false, true, {PerView, PerSceneTransforms, PerModel, PerModelLayer}},
			/* An instanced draw into a target without a velocity lane takes its matrices from its vertex buffer. */
			{"instancing without velocity", RenderPassType::AmbientPass, true, true, false, false, {PerView, PerModelLayer}},
			{"a cube map", RenderPassType::AmbientPass, true, false, true, false, {PerView, PerModelLayer}},
			{"without a scene", RenderPassType::SimplePass, false, false, false, false, {PerView, PerModelLayer}},
		};

		auto & target = *m_offscreen->renderTarget();

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			// All of the case's properties are assigned each time, so nothing carries over from
			// the case before.
			m_instance->instancing = entry.instancing;
			m_renderable.skeletal = entry.skinning;
			m_geometry.setGeometryFlags(LitGeometryFlags | (entry.skinning ? Graphics::Geometry::EnableInfluence | Graphics::Geometry::EnableWeight : 0U));
			target.cubemap = entry.cubemap;

			const SceneRendering generator{"SceneRendering", m_offscreen->renderTarget(), m_instance, 0, entry.withScene ? m_scene.data : SceneData{}, entry.pass, m_services.settings(), false};
			auto & mutableGenerator = const_cast< SceneRendering & >(generator);
			ASSERT_TRUE(mutableGenerator.generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = *generator.shaderProgram();
			EXPECT_EQ(program.setIndexes().sets(), entry.sets);
			ASSERT_NE(program.pipelineLayout(), nullptr);
			// One set layout for each kind of set: a missing or extra one would put the descriptor
			// sets bound at draw time at the wrong numbers.
			EXPECT_EQ(program.pipelineLayout()->setLayouts().size(), entry.sets.size());
		}

		target.cubemap = false;
	}

	TEST_F(SceneRenderingTest, WithoutABindlessTableTheEnvironmentIsLeftOutOnceAndColourProjectionsAreRefused)
	{
		m_material.environmentCubemap = true;

		// Started before the first round, so that a message from either round is counted.
		Tests::TraceCapture capture;

		for ( int round = 0; round < 2; ++round )
		{
			auto generator = this->makeGenerator(RenderPassType::AmbientPass, false);
			EXPECT_FALSE(generator->isFlagEnabled(UseBindlessTextures));
			ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			// Unset means that the bindless set was given no number, so no place is kept for it in
			// the pipeline layout.
			EXPECT_EQ(generator->shaderProgram()->setIndexes().set(SetType::PerBindless), SetIndexes::Unset);
			EXPECT_EQ(generator->shaderProgram()->fragmentShader()->sourceCode().find("Bindless"), std::string::npos);
		}

		size_t leftOut = 0;

		for ( const auto & entry : capture.entries() )
		{
			// The whole condition is evaluated before the question mark, so an entry adds one only
			// when both its tag and its text match.
			leftOut += entry.tag == SceneRendering::TracerTag && entry.message.find("image-based lighting") != std::string::npos ? 1 : 0;
		}

		/* Once per process: another test of this binary may have traced it first. */
		EXPECT_LE(leftOut, 1U);

		m_material.environmentCubemap = false;

		for ( const auto pass : {RenderPassType::DirectionalLightPassColorMap, RenderPassType::PointLightPassFull, RenderPassType::SpotLightPassColorMap, RenderPassType::DirectionalLightPassFullCSM} )
		{
			SCOPED_TRACE(Graphics::to_cstring(pass));
			// Messages of the previous pass are dropped, or they could satisfy the check for this
			// one.
			capture.clear();

			auto generator = this->makeGenerator(pass, false);
			EXPECT_FALSE(generator->isFlagEnabled(UseBindlessTextures));
			EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_TRUE(capture.anyContains("needs the bindless textures table")) << "no refusal traced";
			// The refusal has to come before the layouts are collected. This message would mean
			// that the generation had run on to the missing table.
			EXPECT_FALSE(capture.anyContains("Unable to get the bindless textures descriptor set layout !"));
		}
	}

	TEST_F(SceneRenderingTest, WithABindlessTableTheEnvironmentAndColourProjectionsUseIt)
	{
		m_material.environmentCubemap = true;

		/* lavapipe has no table: the stages are generated and compile, the layouts then stop at the missing table. */
		auto generator = this->makeGenerator(RenderPassType::AmbientPass, true);
		// The flag follows the constructor's argument and not what the device can do, which lets
		// the bindless code be generated here at all.
		EXPECT_TRUE(generator->isFlagEnabled(UseBindlessTextures));

		Tests::TraceCapture capture;
		EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_TRUE(capture.anyContains("Unable to get the bindless textures descriptor set layout !"));

		// The program is still available after the failed generation, with its sources, so the set
		// numbers and the stages can be examined.
		const auto & program = *generator->shaderProgram();
		// The bindless set comes last, after the sets that vary with the job.
		EXPECT_EQ(program.setIndexes().sets().back(), SetType::PerBindless);
		Tests::GeneratorFixture::expectStagesCompile(program);

		m_material.environmentCubemap = false;

		// The material no longer asks for its environment, so the pass alone decides: the full
		// pass uses the table, while the shadow map pass leaves it alone even when there is one.
		EXPECT_TRUE(this->makeGenerator(RenderPassType::SpotLightPassFull, true)->isFlagEnabled(UseBindlessTextures));
		EXPECT_FALSE(this->makeGenerator(RenderPassType::SpotLightPassShadowMap, true)->isFlagEnabled(UseBindlessTextures));
	}
}

/* The lanes drawn: a render pass of 1 to 6 RGBA32F colour attachments, a quad over the whole target, each attachment
 * read back and compared with the values the lanes stand for. */
namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Lane = std::array< float, 4 >;

		constexpr uint32_t LaneTargetSize{Tests::GeneratorFixture::TargetSize};
		// Eighths have exact float values, so an attachment that is never written reads back
		// without error. The red of 0.125 differs from every red value expected of a written lane.
		constexpr Lane LaneClear{0.125F, 0.25F, 0.375F, 0.5F};

		/** @brief The six names of the outputs, by location. */
		constexpr std::array< const char *, 6 > OutputNames{
			SceneRendering::OutputFragment, SceneRendering::OutputNormal, SceneRendering::OutputMaterialProperties,
			SceneRendering::OutputAlbedo, SceneRendering::OutputVelocity, SceneRendering::OutputReactive
		};

		/** @brief Float colour attachments, cleared and stored for a copy, with the framebuffer a generator's target answers. */
		class LaneTarget final
		{
			public:

				// Builds the objects in the order they depend on each other: the render pass with
				// its attachments, then images and views, then the framebuffer, and last the fake
				// target that points at it. Views are attached in the order of the render pass, so
				// the index is also the shader's output location.
				LaneTarget (const std::shared_ptr< Vulkan::Device > & device, uint32_t attachmentCount) : m_device{device}
				{
					using Vulkan::RenderPass;

					m_renderPass = std::make_shared< RenderPass >(device);
					Vulkan::RenderSubPass subPass;

					for ( uint32_t index = 0; index < attachmentCount; ++index )
					{
						// The final layout is the one that centre names for its copy, so no
						// separate transition is needed. Float attachments keep values above 1,
						// which the emissive case needs for its 1.5.
						m_renderPass->addAttachment(RenderPass::colorAttachment(VK_FORMAT_R32G32B32A32_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
						subPass.addColorAttachment(index, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
					}

					m_renderPass->addSubPass(subPass);
					// This dependency places the pass after earlier colour output and copies. The
					// one below makes the colour writes complete and visible before a transfer
					// reads them; without it the read-back could see old texels.
					m_renderPass->addSubPassDependency(RenderPass::dependencyBefore(RenderPass::Scope{RenderPass::ColorWrite.stages, 0} | RenderPass::TransferRead, RenderPass::ColorWrite));
					m_renderPass->addSubPassDependency(RenderPass::dependencyAfter(RenderPass::ColorWrite, RenderPass::TransferRead));
					// Checks here are not fatal, because the ASSERT macros contain a return that a
					// constructor cannot use.
					EXPECT_TRUE(m_renderPass->createOnHardware());

					m_framebuffer = std::make_unique< Vulkan::Framebuffer >(m_renderPass, VkExtent3D{LaneTargetSize, LaneTargetSize, 1});

					for ( uint32_t index = 0; index < attachmentCount; ++index )
					{
						auto image = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT, VkExtent3D{LaneTargetSize, LaneTargetSize, 1}, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
						EXPECT_TRUE(image->createOnHardware());
						auto view = std::make_unique< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
						EXPECT_TRUE(view->createOnHardware());
						// The framebuffer gets only the raw handle, so the image and its view are
						// kept in the members below for as long as the framebuffer exists.
						m_framebuffer->addAttachment(view->handle());
						m_images.emplace_back(std::move(image));
						m_views.emplace_back(std::move(view));
					}

					EXPECT_TRUE(m_framebuffer->createOnHardware());

					m_target = std::make_shared< Tests::FakeRenderTarget >("LaneTarget");
					m_target->setSize(LaneTargetSize, LaneTargetSize);
					// The fake target borrows this object's framebuffer. It must not be used after
					// the LaneTarget is gone, even if another owner keeps the fake target itself
					// alive.
					m_target->targetFramebuffer = m_framebuffer.get();
				}

				LaneTarget (const LaneTarget &) = delete;
				LaneTarget & operator= (const LaneTarget &) = delete;

				~LaneTarget ()
				{
					// This runs before the members are destroyed. Vulkan does not allow an image,
					// view or framebuffer to be destroyed while submitted work may still use it.
					m_device->waitIdle("LaneTarget");
				}

				[[nodiscard]] const std::shared_ptr< Tests::FakeRenderTarget > & renderTarget () const noexcept { return m_target; }
				[[nodiscard]] const Vulkan::Framebuffer & framebuffer () const noexcept { return *m_framebuffer; }
				[[nodiscard]] const Vulkan::RenderPass & renderPass () const noexcept { return *m_renderPass; }

				/** @brief The centre texel of an attachment. */
				[[nodiscard]]
				Lane
				centre (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue, size_t attachment) const
				{
					const auto bytes = Tests::readImageLevel(pool, queue, *m_images[attachment], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 0);
					Lane texel{};
					// Row, then column, times the 16 bytes of a texel. For a target of 64 by 64,
					// the centre is texel 32 * 64 + 32 = 2080, at byte 33280.
					const size_t offset = ((LaneTargetSize / 2) * LaneTargetSize + LaneTargetSize / 2) * sizeof(Lane);

					// A short read adds a failure and returns a zero texel instead of copying past
					// the end of the bytes.
					if ( bytes.size() >= offset + sizeof(Lane) )
					{
						std::memcpy(texel.data(), bytes.data() + offset, sizeof(Lane));
					}
					else
					{
						ADD_FAILURE() << "attachment " << attachment << " read back " << bytes.size() << " bytes";
					}

					return texel;
				}

			private:

				// Members are destroyed from the last to the first: target, framebuffer, views,
				// images, render pass, device. Each goes before what it was made from, so the
				// order of these lines matters.
				std::shared_ptr< Vulkan::Device > m_device;
				std::shared_ptr< Vulkan::RenderPass > m_renderPass;
				std::vector< std::shared_ptr< Vulkan::Image > > m_images;
				std::vector< std::unique_ptr< Vulkan::ImageView > > m_views;
				std::unique_ptr< Vulkan::Framebuffer > m_framebuffer;
				std::shared_ptr< Tests::FakeRenderTarget > m_target;
		};

		/** @brief The bytes of a block with an identity matrix at each reflected member named "...Matrix" and 1 at "preExposure". */
		std::vector< std::byte >
		identityBlock (const Tests::ReflectedBlock & block)
		{
			// A negative size counts as an empty block. The bytes start at zero, so members that
			// are not filled below read as 0 in the shader.
			std::vector< std::byte > bytes(static_cast< size_t >(std::max(block.size, 0)));
			constexpr std::array< float, 16 > Identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			constexpr float One{1.0F};

			for ( const auto & [name, offset] : block.offsets )
			{
				const auto at = static_cast< size_t >(offset);

				/* Up to the next member: a mat3x4 of affine rows takes the first three columns of the identity. */
				size_t end = bytes.size();

				for ( const auto & [otherName, otherOffset] : block.offsets )
				{
					// The offsets are sorted by member name and not by position, so the end of a
					// member is the smallest offset above its own, or the end of the block for the
					// last one.
					if ( otherOffset > offset )
					{
						end = std::min(end, static_cast< size_t >(otherOffset));
					}
				}

				if ( name.ends_with("Matrix") && at < end )
				{
					// Copies no more than the member holds. A matrix at 64 followed by a member at
					// 112 gets 48 bytes, twelve floats: 1 0 0 0, 0 1 0 0, 0 0 1 0. Copying all 64
					// would overwrite the next member.
					std::memcpy(bytes.data() + at, Identity.data(), std::min(sizeof(Identity), end - at));
				}
				else if ( name == "preExposure" && at + sizeof(One) <= bytes.size() )
				{
					std::memcpy(bytes.data() + at, &One, sizeof(One));
				}
			}

			return bytes;
		}

		/** @brief What a lane holds for a layer without a material, and for the unlit material of the test. */
		struct LaneCase
		{
			const char * name;
			/** @brief The layer's material: none, plain, or emissive and lit from the front. */
			enum class Material : uint8_t { None, Plain, Emissive } material;
			/** @brief The expected value per location; unchecked components are NaN. */
			std::array< Lane, 6 > expected;
		};

		// A value that no lane can match by accident, since NaN is not equal even to itself. It
		// has to be recognized with isnan before a comparison.
		constexpr float Unchecked{std::numeric_limits< float >::quiet_NaN()};

		/** @brief Scene programs drawn into float lane targets. */
		class SceneLanesTest : public SceneRenderingTest
		{
			protected:

				/**
				 * @brief Draws the fixture's vertices (six, a quad) with the program into the target, its view block and push
				 * constants holding identity matrices and a pre-exposure of 1; the centre texel of each attachment.
				 */
				std::vector< Lane >
				drawLanes (const Program & program, const LaneTarget & target, uint32_t attachments, const Vulkan::DescriptorSet * instanceTransforms = nullptr)
				{
					const auto & fragmentSource = program.fragmentShader()->sourceCode();

					/* The view block and the push constants as glslang lays them out. */
					std::string log;
					const auto vertexBlocks = Tests::reflectBlocks(ShaderStage::Vertex, program.vertexShader()->sourceCode(), &log);
					const auto fragmentBlocks = Tests::reflectBlocks(ShaderStage::Fragment, fragmentSource, &log);

					// Checked before the lookups below, which throw when the name is missing. The
					// empty result then fails the caller's check of the number of texels.
					if ( !fragmentBlocks.contains("View") || !vertexBlocks.contains("Matrices") )
					{
						ADD_FAILURE() << "no view block in the fragment stage or no push block in the vertex stage: " << log;

						return {};
					}

					const auto & viewBlock = fragmentBlocks.at("View");
					auto viewBytes = identityBlock(viewBlock);

					if ( vertexBlocks.contains("View") )
					{
						for ( const auto & [name, offset] : vertexBlocks.at("View").offsets )
						{
							// Both stages read the same buffer, so a member declared in both has
							// to lie at the same offset. A name that the fragment block lacks is
							// compared with its own offset and passes.
							EXPECT_EQ(viewBlock.offsets.contains(name) ? viewBlock.offsets.at(name) : offset, offset) << name;
						}

						const auto vertexView = identityBlock(vertexBlocks.at("View"));

						for ( size_t index = 0; index < std::min(vertexView.size(), viewBytes.size()); ++index )
						{
							// The two blocks agree on the offsets, so each byte is either zero on
							// one side or equal on both, and a bitwise OR merges them without
							// changing a value. The shorter block sets how far the merge goes.
							viewBytes[index] |= vertexView[index];
						}
					}

					Vulkan::UniformBufferObject view{m_device, viewBytes.size(), static_cast< uint32_t >(viewBytes.size()), true};
					EXPECT_TRUE(view.createOnHardware());
					EXPECT_TRUE(view.writeData(viewBytes));

					const auto viewLayout = Graphics::RenderTarget::Abstract::getDescriptorSetLayout(this->renderer().layoutManager());
					EXPECT_NE(viewLayout, nullptr);
					Vulkan::DescriptorSet viewSet{this->renderer().descriptorPool(), viewLayout};
					EXPECT_TRUE(viewSet.create());
					// The view buffer is written to binding 0 before the set is bound; the
					// instance transforms come ready-made in a set from the caller.
					EXPECT_TRUE(viewSet.writeUniformBufferObject(0, view));

					const auto pushBytes = identityBlock(vertexBlocks.at("Matrices"));

					// One value per attachment, because the render pass clears each of them and
					// Vulkan takes the clear values by attachment index.
					std::vector< VkClearValue > clears(attachments);

					for ( auto & clear : clears )
					{
						clear.color = {{LaneClear[0], LaneClear[1], LaneClear[2], LaneClear[3]}};
					}

					EXPECT_TRUE(m_offscreen->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
						const VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO, nullptr, target.renderPass().handle(), target.framebuffer().handle(), {{0, 0}, {LaneTargetSize, LaneTargetSize}}, attachments, clears.data()};
						this->vulkanFunction< PFN_vkCmdBeginRenderPass >("vkCmdBeginRenderPass")(commandBuffer.handle(), &begin, VK_SUBPASS_CONTENTS_INLINE);
						commandBuffer.bind(*program.graphicsPipeline());
						target.renderTarget()->setViewport(commandBuffer);
						// Set 0 is the view's: in the sets test, the view leads every list.
						commandBuffer.bind(viewSet, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, 0);

						if ( instanceTransforms != nullptr )
						{
							// The number of this set depends on the job, so it is asked of the
							// program. The caller passes a set only for a program that was
							// generated with the scene's transforms.
							commandBuffer.bind(*instanceTransforms, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, program.setIndexes().set(SetType::PerSceneTransforms));
						}
						// Pushed for the vertex stage alone, the stage whose "Matrices" block was
						// reflected above. The size comes from that reflection, so it follows
						// changes to the block.
						this->push(commandBuffer, program, VK_SHADER_STAGE_VERTEX_BIT, pushBytes.data(), static_cast< uint32_t >(pushBytes.size()));
						commandBuffer.bind(*m_vertices);
						// Six vertices, two triangles: the vertices made last by the test must be
						// this quad.
						commandBuffer.draw(6, 1, 0, 0);
						this->vulkanFunction< PFN_vkCmdEndRenderPass >("vkCmdEndRenderPass")(commandBuffer.handle());
					}));

					std::vector< Lane > texels;

					for ( uint32_t location = 0; location < attachments; ++location )
					{
						// Read after the submission, when the render pass has left each attachment
						// in the layout needed for a transfer.
						texels.push_back(target.centre(m_offscreen->pool(), m_offscreen->queue(), location));
					}

					return texels;
				}
		};

		// One lane per output location, so the first entry is the colour and the sixth the
		// reactive mask. Components marked unchecked belong to outputs with fewer than four
		// channels. The outer pair of braces is for the array inside std::array.
		const std::array< LaneCase, 3 > LaneCases{{
			{"no material", LaneCase::Material::None, {{
				{1.0F, 0.0F, 1.0F, 1.0F},
				{0.0F, 0.0F, 1.0F, 0.5F},
				{0.0F, 15.0F / 255.0F, 240.0F / 255.0F, 1.0F},
				{1.0F, 1.0F, 1.0F, 1.0F},
				{0.0F, 0.0F, Unchecked, Unchecked},
				/* No reactive mask: the attachment is kept but never written. */
				LaneClear
			}}},
			{"unlit material", LaneCase::Material::Plain, {{
				{0.25F, 0.5F, 0.75F, 1.0F},
				{0.0F, 0.0F, 1.0F, 0.5F},
				{0.0F, 15.0F / 255.0F, 240.0F / 255.0F, 1.0F},
				{0.25F, 0.5F, 0.75F, 1.0F},
				{0.0F, 0.0F, Unchecked, Unchecked},
				{0.25F, Unchecked, Unchecked, Unchecked}
			}}},
			/* The emission scales the colour, not its alpha nor the albedo; the light face sets bit 1 of the red properties. */
			{"emissive material", LaneCase::Material::Emissive, {{
				{0.5F, 1.0F, 1.5F, 1.0F},
				{0.0F, 0.0F, 1.0F, 0.5F},
				{2.0F / 255.0F, 15.0F / 255.0F, 240.0F / 255.0F, 1.0F},
				{0.25F, 0.5F, 0.75F, 1.0F},
				{0.0F, 0.0F, Unchecked, Unchecked},
				{0.25F, Unchecked, Unchecked, Unchecked}
			}}},
		}};
	}

	TEST_F(SceneLanesTest, EachAttachmentCountGetsExactlyItsLanes)
	{
		/* Two triangles over the whole clip space, position only, front-facing (counter-clockwise with y down). */
		ASSERT_NO_FATAL_FAILURE(this->makeVertices({-1, -1, 0,  1, 1, 0,  1, -1, 0,  -1, -1, 0,  -1, 1, 0,  1, 1, 0}, 3));

		Tests::FakeGeometry quad{"LaneQuad"};
		quad.vertices = m_vertices.get();
		// No flags means positions only, which matches the three floats per vertex given above. A
		// flag set here would make the program expect attributes that the buffer does not hold.
		quad.setGeometryFlags(0);

		SurfaceMaterial material;
		material.layout = m_material.layout;
		material.reactiveMask = "0.25";

		SurfaceMaterial emissive;
		emissive.layout = m_material.layout;
		emissive.reactiveMask = "0.25";
		// The plain colour of 0.25, 0.5, 0.75 becomes 0.5, 1.0, 1.5 in the first lane, while the
		// albedo lane keeps the plain colour.
		emissive.emission = "2.0";
		emissive.lightFace = "1.0";

		for ( const auto & laneCase : LaneCases )
		{
			Tests::FakeRenderable renderable;
			renderable.levelZero = &quad;

			if ( laneCase.material != LaneCase::Material::None )
			{
				// In the case without a material the list stays empty, so layer 0 has none.
				renderable.materials = {laneCase.material == LaneCase::Material::Plain ? &material : &emissive};
			}

			// Without the lighting flag, and with empty scene data below, the program is unlit and
			// takes its matrices from the push constants. The draw therefore needs no transforms
			// set.
			const auto instance = std::make_shared< Tests::FakeRenderableInstance >();
			instance->placed = &renderable;

			for ( uint32_t attachments = 1; attachments <= 6; ++attachments )
			{
				SCOPED_TRACE(std::string{laneCase.name} + ", " + std::to_string(attachments) + " attachments");

				// A new target for each count, since the number of attachments is part of the
				// render pass that the pipeline is built for.
				const LaneTarget target{m_device, attachments};
				SceneRendering generator{"SceneRendering", target.renderTarget(), instance, 0, SceneData{}, RenderPassType::SimplePass, m_services.settings(), false};
				ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));
				const auto & program = *generator.shaderProgram();

				/* Exactly the outputs of the attachments, the reactive one only with a reactive mask. */
				const auto & fragmentSource = program.fragmentShader()->sourceCode();

				for ( size_t location = 0; location < OutputNames.size(); ++location )
				{
					// With three attachments, only locations 0 to 2 are declared. With six,
					// location 5 is declared as well, but only for a material, as the double
					// supplies the reactive expression.
					const bool declared = location < attachments && (location < 5 || laneCase.material != LaneCase::Material::None);
					EXPECT_EQ(fragmentSource.find(OutputNames[location]) != std::string::npos, declared) << OutputNames[location];
				}

				const auto texels = this->drawLanes(program, target, attachments);
				ASSERT_EQ(texels.size(), attachments);

				for ( uint32_t location = 0; location < attachments; ++location )
				{
					SCOPED_TRACE(OutputNames[location]);
					const auto & texel = texels[location];

					for ( size_t channel = 0; channel < 4; ++channel )
					{
						// Comparing with NaN would fail whatever the value, so unchecked
						// components have to be skipped and not merely given a wide tolerance.
						if ( !std::isnan(laneCase.expected[location][channel]) )
						{
							EXPECT_NEAR(texel[channel], laneCase.expected[location][channel], 1e-6F) << "channel " << channel;
						}
					}
				}
			}
		}
	}
}

namespace Ovl::Tessaline::Generator
{
	TEST_F(SceneLanesTest, TheLitAmbientPassFillsItsLanesAndShowsTheDebugLane)
	{
		/* With identity matrices the eye sits at the origin looking down +z: the quad lies at z = 0.5 and faces it,
		 * position then normal (0, 0, -1). */
		ASSERT_NO_FATAL_FAILURE(this->makeVertices({
			-1, -1, 0.5F,  0, 0, -1,   1, 1, 0.5F,  0, 0, -1,   1, -1, 0.5F,  0, 0, -1,
			-1, -1, 0.5F,  0, 0, -1,  -1, 1, 0.5F,  0, 0, -1,   1, 1, 0.5F,  0, 0, -1}, 6));

		Tests::FakeGeometry quad{"LitQuad"};
		quad.vertices = m_vertices.get();
		// The normal flag matches the six floats per vertex. The geometry has to offer normals
		// because the lit stages shade with them.
		quad.setGeometryFlags(Graphics::Geometry::EnableNormal);
		m_renderable.levelZero = &quad;

		/* The lit scene of the fixture: the model matrix comes from its instance transforms. */
		const auto * transforms = Tests::stageIdentityInstance(*m_scene.scene);
		// The failure itself was reported where the instance was staged; this only stops the test
		// before it draws without the set.
		ASSERT_NE(transforms, nullptr);

		/* The material's roughness 0.4 over a flat normal stays 0.4; metalness 0 adds nothing; the albedo is the material's. */
		constexpr float Roughness{0.4F};
		// The lane holds the view-space normal in its first three components and the roughness in
		// the fourth.
		const Lane normal{0.0F, 0.0F, -1.0F, Roughness};
		const Lane albedo{0.8F, 0.6F, 0.4F, 1.0F};

		struct DebugCase
		{
			uint32_t lane;
			/* The colour output, NaN where the ambient lighting decides it. */
			Lane color;
		};

		// Lane 0 leaves the lit colour in place, so just its alpha is known. For lane 3 the normal
		// (0, 0, -1) is halved and raised by 0.5: 0 becomes 0.5 and -1 becomes 0.
		const std::array< DebugCase, 2 > cases{{
			{0, {Unchecked, Unchecked, Unchecked, 1.0F}},
			/* The view-space normal mapped to [0, 1]. */
			{3, {0.5F, 0.5F, 0.0F, 1.0F}},
		}};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE("debug lane " + std::to_string(entry.lane));
			// Set before the generator is made. The lane is part of the cache key, so the second
			// case gets a program of its own and not the first one's.
			m_services.settings().set< uint32_t >(SceneRendering::DebugMaterialPropertiesLaneKey, entry.lane);

			const LaneTarget target{m_device, 4};
			SceneRendering generator{"SceneRendering", target.renderTarget(), m_instance, 0, m_scene.data, RenderPassType::AmbientPass, m_services.settings(), false};
			ASSERT_TRUE(generator.isLightingRequested());
			// Preconditions of the draw: only a job that uses the transforms set has a number at
			// which drawLanes can bind it.
			ASSERT_TRUE(generator.useInstanceTransformsSet());
			ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

			const auto texels = this->drawLanes(*generator.shaderProgram(), target, 4, transforms);
			ASSERT_EQ(texels.size(), 4U);

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				if ( !std::isnan(entry.color[channel]) )
				{
					EXPECT_NEAR(texels[0][channel], entry.color[channel], 1e-6F) << "colour channel " << channel;
				}

				// The normal passes through matrices and a normalization, so its tolerance is ten
				// times that of the constants. The material properties in attachment 2 are not
				// compared here.
				EXPECT_NEAR(texels[1][channel], normal[channel], 1e-5F) << "normal channel " << channel;
				EXPECT_NEAR(texels[3][channel], albedo[channel], 1e-6F) << "albedo channel " << channel;
			}
		}

		m_services.settings().set< uint32_t >(SceneRendering::DebugMaterialPropertiesLaneKey, 0);
	}

	TEST_F(SceneRenderingTest, TheLaneAttachmentsBlendAsTheColourOnlyWhereTheyMix)
	{
		// An unlit material takes the path where its own colour is the output, so the blending
		// checks do not depend on any lighting.
		SurfaceMaterial blended{Graphics::Material::Unlit};
		blended.layout = m_material.layout;
		blended.reactiveMask = "0.5";
		blended.enableBlending(Graphics::BlendingMode::Normal);
		m_renderable.materials = {&blended};

		const LaneTarget target{m_device, 6};
		SceneRendering generator{"SceneRendering", target.renderTarget(), m_instance, 0, m_scene.data, RenderPassType::AmbientPass, m_services.settings(), false};
		ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

		// The blend states are in attachment order, the same as the output locations: 1 is the
		// normal, 2 the material properties, 3 the albedo, 4 the velocity and 5 the reactive mask.
		const auto & attachments = generator.shaderProgram()->graphicsPipeline()->colorBlendAttachments();
		ASSERT_EQ(attachments.size(), 6U);

		const auto & colour = attachments[0];
		ASSERT_EQ(colour.blendEnable, VK_TRUE) << "a blending material blends its colour";

		/* Normals and velocity replace; material properties and albedo blend by the source alpha; the reactive mask writes red only. */
		EXPECT_EQ(attachments[1].blendEnable, VK_FALSE);
		// Not blending does not mean not writing: the normal replaces the stored value through the
		// same channels as the colour.
		EXPECT_EQ(attachments[1].colorWriteMask, colour.colorWriteMask);
		EXPECT_EQ(attachments[4].blendEnable, VK_FALSE);

		for ( const size_t index : {2U, 3U} )
		{
			EXPECT_EQ(attachments[index].blendEnable, VK_TRUE);
			// The result is source times alpha plus target times one minus alpha. An albedo of 0.8
			// at alpha 0.25 over 0.4 gives 0.2 + 0.3 = 0.5.
			EXPECT_EQ(attachments[index].srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
			EXPECT_EQ(attachments[index].dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
			EXPECT_EQ(attachments[index].srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
		}

		EXPECT_EQ(attachments[5].blendEnable, VK_FALSE);
		EXPECT_EQ(attachments[5].colorWriteMask, VkColorComponentFlags{VK_COLOR_COMPONENT_R_BIT});

		/* A blending material discards what is nearly transparent, and is scaled by the pre-exposure unless it multiplies. */
		const auto & source = generator.shaderProgram()->fragmentShader()->sourceCode();
		// The comparison is strict: a fragment with alpha 0.005 is dropped from all attachments,
		// while one with 0.02 is kept.
		EXPECT_NE(source.find("if ( svOutputFragment.a < 0.01 ) discard;"), std::string::npos);
		EXPECT_NE(source.find("svOutputFragment.rgb *= ubView.preExposure;"), std::string::npos);

		SurfaceMaterial multiplying{Graphics::Material::Unlit};
		multiplying.layout = m_material.layout;
		multiplying.geometryBuffer = false;
		multiplying.enableBlending(Graphics::BlendingMode::Multiply);
		// The first material stays at layer 0 and the new one is added at layer 1. The second
		// generator asks for layer 1, and because the layer is part of the key it is not served
		// the first program.
		m_renderable.materials = {&blended, &multiplying};

		SceneRendering multiplyGenerator{"SceneRendering", target.renderTarget(), m_instance, 1, m_scene.data, RenderPassType::AmbientPass, m_services.settings(), false};
		ASSERT_TRUE(multiplyGenerator.generateShaderProgram(this->renderer(), "460", "core"));
		// A multiplying colour is a factor applied to what the target already holds, so scaling it
		// by the pre-exposure would darken or brighten that content once more.
		EXPECT_EQ(multiplyGenerator.shaderProgram()->fragmentShader()->sourceCode().find("preExposure"), std::string::npos);

		/* A material that writes no geometry buffer keeps its lanes unwritten; without a reactive mask that lane too. */
		const auto & masked = multiplyGenerator.shaderProgram()->graphicsPipeline()->colorBlendAttachments();
		ASSERT_EQ(masked.size(), 6U);

		// Starts at 1, because the colour attachment is still written; only the lanes behind it
		// have to be masked.
		for ( size_t index = 1; index < masked.size(); ++index )
		{
			EXPECT_EQ(masked[index].colorWriteMask, 0U) << "attachment " << index;
		}

		m_renderable.materials = {&m_material};
	}
}

namespace Ovl::Tessaline::Generator
{
	TEST_F(SceneRenderingTest, AMaterialThatRefusesAStepStopsTheGenerationWithItsMessage)
	{
		using Refusal = SurfaceMaterial::Refusal;

		struct Case
		{
			Refusal refusal;
			bool withLayout;
			const char * message;
		};

		// The last case refuses nothing. All hooks succeed and the generation still has to fail,
		// because the material offers no descriptor set layout.
		const std::vector< Case > cases{
			{Refusal::LightSetup, true, "Unable to configure the light generator with material 'SurfaceMaterial' !"},
			{Refusal::VertexPreparation, true, "Unable to prepare the vertex stage for material 'SurfaceMaterial' !"},
			{Refusal::VertexCode, true, "Unable to generate vertex shader code part for material 'SurfaceMaterial' !"},
			{Refusal::FragmentCode, true, "Unable to generate fragment shader code part for material 'SurfaceMaterial' !"},
			{Refusal::None, false, "Unable to get the material descriptor set layout !"},
		};

		// A second owner of the layout: the loop empties the material's field, and the layout is
		// needed again after it.
		const auto layout = m_material.layout;

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.message);
			m_material.refuses = entry.refusal;
			m_material.layout = entry.withLayout ? layout : nullptr;

			// A new capture for each case, made before the generation, so the count of exactly one
			// covers this refusal alone.
			Tests::TraceCapture capture;
			auto generator = this->makeGenerator(RenderPassType::AmbientPass);
			EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_EQ(capture.count(Base::Severity::Error, SceneRendering::TracerTag, entry.message), 1U);
		}

		m_material.refuses = Refusal::None;
		m_material.layout = layout;
	}
}

namespace Ovl::Tessaline::Generator
{
	TEST_F(SceneRenderingTest, AVelocityLaneTakesTheSceneTransformsEvenForInstancesAndWritesTheMotion)
	{
		// Instancing is on for both rounds. Without a velocity lane, such a draw would take its
		// matrices from the vertex buffer and not use the transforms set.
		m_instance->instancing = true;

		for ( const bool withScene : {true, false} )
		{
			SCOPED_TRACE(withScene ? "in a scene" : "without a scene");

			// Five attachments reach up to location 4, the velocity, and leave out the reactive
			// mask.
			const LaneTarget target{m_device, 5};
			SceneRendering generator{"SceneRendering", target.renderTarget(), m_instance, 0, withScene ? m_scene.data : SceneData{}, RenderPassType::SimplePass, m_services.settings(), false};
			EXPECT_EQ(generator.useInstanceTransformsSet(), withScene);
			ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

			const auto & program = *generator.shaderProgram();
			Tests::GeneratorFixture::expectStagesCompile(program);

			/* The motion needs the previous view-projection of the scene; without it the lane holds zero. */
			const auto & source = program.fragmentShader()->sourceCode();
			// Both positions are divided by their own w before they are subtracted. A point at x =
			// 2, w = 4 now and x = 1, w = 4 before has moved by 0.5 - 0.25 = 0.25.
			const bool motion = source.find("svOutputVelocity = (svClipPositionCurrent.xy / svClipPositionCurrent.w) - (svClipPositionPrevious.xy / svClipPositionPrevious.w);") != std::string::npos;
			EXPECT_EQ(motion, withScene);
			// Exactly one of the two statements is expected, so the velocity output has a value in
			// either case and is not left undefined.
			EXPECT_EQ(source.find("svOutputVelocity = vec2(0.0);") != std::string::npos, !withScene);
		}

		m_instance->instancing = false;
	}
}

namespace Ovl::Tessaline::Generator
{
	TEST_F(SceneRenderingTest, ALightPassAddsColourOnlyAndLeavesTheLanesUnwritten)
	{
		// With a reactive mask set, the material would have something to write to the sixth lane,
		// so the zero mask found there below comes from the pass.
		m_material.reactiveMask = "0.5";

		const LaneTarget target{m_device, 6};
		SceneRendering generator{"SceneRendering", target.renderTarget(), m_instance, 0, m_scene.data, RenderPassType::PointLightPass, m_services.settings(), false};
		ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

		const auto & program = *generator.shaderProgram();
		Tests::GeneratorFixture::expectStagesCompile(program);

		const auto & source = program.fragmentShader()->sourceCode();

		// The shader still gives each of these outputs a constant. It is the write mask checked
		// below, and not the shader, that keeps the values an earlier pass stored in the lanes.
		for ( const auto * line : {"svOutputNormal = vec4(0.0);", "svOutputMaterialProperties = vec4(0.0, 0.0, 0.0, 1.0);", "svOutputAlbedo = vec4(0.0);", "svOutputVelocity = vec2(0.0);"} )
		{
			EXPECT_NE(source.find(line), std::string::npos) << line;
		}

		const auto & attachments = program.graphicsPipeline()->colorBlendAttachments();
		ASSERT_EQ(attachments.size(), 6U);
		// The light's own contribution has to get through: a mask of zero here would make the pass
		// draw nothing.
		EXPECT_NE(attachments[0].colorWriteMask, 0U);

		for ( size_t index = 1; index < attachments.size(); ++index )
		{
			EXPECT_EQ(attachments[index].colorWriteMask, 0U) << "attachment " << index;
		}

		m_material.reactiveMask.clear();
	}
}
