#include <gtest/gtest.h>

#include <algorithm>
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
#include "Support/TraceCapture.hpp"
#include "Tessaline/Generator/SceneRendering.hpp"
#include "Tessaline/LightGeneratorTesting.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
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

				bool load () override { return false; }
				bool load (const Json::Value & /*data*/) override { return false; }
				bool updateVideoMemory (uint32_t /*frameIndex*/) override { return true; }
				[[nodiscard]] bool isComplex () const noexcept override { return complex; }
				[[nodiscard]] bool useEnvironmentCubemap () const noexcept override { return environmentCubemap; }
				[[nodiscard]] std::string reactiveMaskExpression () const override { return reactiveMask; }
				[[nodiscard]] bool writesGeometryBuffer () const noexcept override { return geometryBuffer; }
				[[nodiscard]] Graphics::BlendingMode blendingMode () const noexcept override { return m_mode; }
				void enableBlending (Graphics::BlendingMode mode) override { m_mode = mode; this->enableFlag(Graphics::Material::BlendingEnabled); }

				bool
				setupLightGenerator (LightGenerator & lightGenerator) const override
				{
					lightGenerator.declareSurfaceAlbedo("vec4(0.8, 0.6, 0.4, 1.0)");
					lightGenerator.declareSurfaceRoughness("0.4");

					if ( normalMap )
					{
						lightGenerator.declareSurfaceNormal("normalize(vec3(0.1, 0.2, 1.0))");
					}

					if ( opacity )
					{
						lightGenerator.declareSurfaceOpacity("(0.75)");
					}

					return true;
				}

				bool generateVertexShaderCode (Generator::Abstract & /*generator*/, AbstractVertexStage & /*vertexStage*/) const override { return true; }
				bool generateFragmentShaderCode (Generator::Abstract & /*generator*/, LightGenerator & /*lightGenerator*/, FragmentShader & /*fragmentShader*/) const override { return true; }
				[[nodiscard]] const Physics::SurfacePhysicalProperties & surfacePhysicalProperties () const noexcept override { return m_surface; }
				[[nodiscard]] Physics::SurfacePhysicalProperties & surfacePhysicalProperties () noexcept override { return m_surface; }
				[[nodiscard]] uint32_t frameCount () const noexcept override { return 1; }
				[[nodiscard]] uint32_t duration () const noexcept override { return 0; }
				[[nodiscard]] uint32_t frameIndexAt (uint32_t /*sceneTime*/) const noexcept override { return 0; }
				[[nodiscard]] std::string fragmentColor () const override { return color; }
				[[nodiscard]] std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout () const noexcept override { return layout; }
				[[nodiscard]] uint32_t UBOIndex () const noexcept override { return 0; }
				[[nodiscard]] uint32_t UBOAlignment () const noexcept override { return 0; }
				[[nodiscard]] uint32_t UBOOffset () const noexcept override { return 0; }
				[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet (uint32_t /*frameIndex*/) const noexcept override { return nullptr; }

				[[nodiscard]]
				Declaration::UniformBlock
				getUniformBlock (uint32_t set, uint32_t binding) const override
				{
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

				bool complex{false};
				bool environmentCubemap{false};
				bool normalMap{false};
				bool opacity{false};
				bool geometryBuffer{true};
				std::string reactiveMask;
				std::string color{"vec4(0.25, 0.5, 0.75, 1.0)"};
				std::shared_ptr< Vulkan::DescriptorSetLayout > layout;

			private:

				Graphics::BlendingMode m_mode{Graphics::BlendingMode::None};
				Physics::SurfacePhysicalProperties m_surface;
		};

		/** @brief Normals, tangent frames and texture coordinates: what every lit pass may read. */
		constexpr uint32_t LitGeometryFlags{Graphics::Geometry::EnableNormal | Graphics::Geometry::EnableTangentSpace | Graphics::Geometry::EnablePrimaryTextureCoordinates};

		/** @brief Whether the light generator of this build writes the colour variable of the light passes (the direct lighting). */
		bool
		lightPassesWriteTheColour ()
		{
			auto services = Tests::lightGeneratorServices();
			LightGenerator light{services.settings(), RenderPassType::PointLightPass, SceneRendering::FragmentColorVariable};
			auto generator = Tests::lightProgramGenerator();
			FragmentShader fragment{"Probe", "460", "core"};

			return light.generateFragmentShaderCode(generator, fragment) && fragment.generateSourceCode(generator) && fragment.sourceCode().find("vec4 fragmentColor") != std::string::npos;
		}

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

					if ( this->HasFatalFailure() )
					{
						return;
					}

					m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();

					m_scene = Tests::makeProgramScene(this->renderer(), {});
					ASSERT_NE(m_scene.scene, nullptr);

					auto & layoutManager = this->renderer().layoutManager();
					auto layout = layoutManager.prepareNewDescriptorSetLayout("SceneRenderingTestMaterial");
					ASSERT_NE(layout, nullptr);
					ASSERT_TRUE(layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
					ASSERT_TRUE(layoutManager.createDescriptorSetLayout(layout));
					m_material.layout = layout;

					/* A geometry with a vertex buffer feeds its attributes (one without is drawn by vertex pulling). */
					ASSERT_NO_FATAL_FAILURE(this->makeVertices(std::vector< float >(3 * 14, 0.0F), 14));
					m_geometry.vertices = m_vertices.get();
					m_geometry.setGeometryFlags(LitGeometryFlags);
					m_renderable.levelZero = &m_geometry;
					m_renderable.materials = {&m_material};
					m_instance = std::make_shared< Tests::FakeRenderableInstance >(Graphics::RenderableInstance::Abstract::EnableLighting);
					m_instance->placed = &m_renderable;
				}

				void
				TearDown () override
				{
					m_instance.reset();
					m_material.layout.reset();
					m_scene = {};
					GeneratorDrawingTest::TearDown();
				}

				/** @brief A generator of the fixture's instance for the pass, on this renderer's device (no bindless table unless told). */
				std::unique_ptr< SceneRendering >
				makeGenerator (RenderPassType pass, bool bindlessTable = false)
				{
					return std::make_unique< SceneRendering >("SceneRendering", m_offscreen->renderTarget(), m_instance, 0, m_scene.data, pass, m_services.settings(), bindlessTable);
				}

				void expectRowsCompile (const std::vector< CompileRow > & rows);

				/** @brief Every generated stage compiles with glslang and validates; the push block fits and matches glslang's reflection. */
				static void
				expectValidProgram (const SceneRendering & generator)
				{
					const auto & program = generator.shaderProgram();
					ASSERT_NE(program, nullptr);
					ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(*program));

					uint32_t pushBytes = 0;

					for ( const auto & block : program->vertexShader()->pushConstantBlocks() )
					{
						pushBytes += block.bytes();
						EXPECT_LE(block.bytes(), Abstract::MaxGuaranteedPushConstantBytes);

						std::string log;
						const auto reflected = Tests::reflectBlocks(ShaderStage::Vertex, program->vertexShader()->sourceCode(), &log);
						ASSERT_TRUE(reflected.contains(block.name())) << log;
						EXPECT_EQ(reflected.at(block.name()).size, static_cast< int32_t >(block.bytes()));
					}

					EXPECT_LE(pushBytes, Abstract::MaxGuaranteedPushConstantBytes);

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
		};

		const std::vector< CompileRow > CompileRows{
			{"simple", RenderPassType::SimplePass},
			{"ambient", RenderPassType::AmbientPass},
			{"ambient, normal map and opacity", RenderPassType::AmbientPass, false, "Balanced", true, true},
			{"ambient, instancing", RenderPassType::AmbientPass, false, "Balanced", false, false, true},
			{"ambient, skinning", RenderPassType::AmbientPass, false, "Balanced", false, false, false, true},
			{"ambient into a cube map", RenderPassType::AmbientPass, false, "Balanced", false, false, false, false, true},
			{"ambient into a cascaded map", RenderPassType::AmbientPass, false, "Balanced", false, false, false, false, false, true},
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
			settings.set< bool >(LightGenerator::EnablePCFKey, row.pcf);
			settings.set< std::string >(LightGenerator::PCFMethodKey, row.pcfMethod);
			m_material.normalMap = row.normalMap;
			m_material.opacity = row.opacity;
			m_instance->instancing = row.instancing;
			m_renderable.skeletal = row.skinning;
			m_geometry.setGeometryFlags(LitGeometryFlags | (row.skinning ? Graphics::Geometry::EnableInfluence | Graphics::Geometry::EnableWeight : 0U));
			target.cubemap = row.cubemap;
			target.cascaded = row.cascaded;

			auto generator = this->makeGenerator(row.pass);
			EXPECT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			this->expectValidProgram(*generator);
		}

		target.cubemap = false;
		target.cascaded = false;
	}

	TEST_F(SceneRenderingTest, TheSimpleAndAmbientPassesGenerateAndCompile)
	{
		std::vector< CompileRow > rows;
		std::copy_if(CompileRows.begin(), CompileRows.end(), std::back_inserter(rows), [] (const CompileRow & row) { return !SceneRendering::isLightPass(row.pass); });

		this->expectRowsCompile(rows);
	}

	TEST_F(SceneRenderingTest, TheLightPassesGenerateAndCompile)
	{
		if ( !lightPassesWriteTheColour() )
		{
			/* The lanes of a light pass end with the colour the direct lighting accumulates. */
			GTEST_SKIP() << "the light generator of this build writes no colour in the light passes (its direct lighting is not in)";
		}

		std::vector< CompileRow > rows;
		std::copy_if(CompileRows.begin(), CompileRows.end(), std::back_inserter(rows), [] (const CompileRow & row) { return SceneRendering::isLightPass(row.pass); });

		this->expectRowsCompile(rows);
	}
}

namespace Ovl::Tessaline::Generator
{
	TEST_F(SceneRenderingTest, TwoInstancesOfOneLayerShareAKeyAndEachJobFieldChangesIt)
	{
		const auto reference = this->makeGenerator(RenderPassType::AmbientPass)->computeProgramCacheKey();

		/* Another instance of the same renderable, layer, pass and target. */
		const auto sibling = std::make_shared< Tests::FakeRenderableInstance >(Graphics::RenderableInstance::Abstract::EnableLighting);
		sibling->placed = &m_renderable;
		const SceneRendering siblingGenerator{"SceneRendering", m_offscreen->renderTarget(), sibling, 0, m_scene.data, RenderPassType::AmbientPass, m_services.settings(), false};
		EXPECT_EQ(siblingGenerator.computeProgramCacheKey(), reference);

		struct Change
		{
			const char * name;
			/* The key of the changed job, read while the change holds. */
			std::function< Base::ExactKey () > key;
		};

		auto & target = *m_offscreen->renderTarget();

		const std::vector< Change > changes{
			{"the debug lane", [&] {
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
			{"the instance's lighting", [&] {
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

			if ( SceneRendering::isLightPass(entry.pass) && !lightPassesWriteTheColour() )
			{
				continue;
			}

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
			EXPECT_EQ(program.pipelineLayout()->setLayouts().size(), entry.sets.size());
		}

		target.cubemap = false;
	}

	TEST_F(SceneRenderingTest, WithoutABindlessTableTheEnvironmentIsLeftOutOnceAndColourProjectionsAreRefused)
	{
		m_material.environmentCubemap = true;

		Tests::TraceCapture capture;

		for ( int round = 0; round < 2; ++round )
		{
			auto generator = this->makeGenerator(RenderPassType::AmbientPass, false);
			EXPECT_FALSE(generator->isFlagEnabled(UseBindlessTextures));
			ASSERT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_EQ(generator->shaderProgram()->setIndexes().set(SetType::PerBindless), SetIndexes::Unset);
			EXPECT_EQ(generator->shaderProgram()->fragmentShader()->sourceCode().find("Bindless"), std::string::npos);
		}

		size_t leftOut = 0;

		for ( const auto & entry : capture.entries() )
		{
			leftOut += entry.tag == SceneRendering::TracerTag && entry.message.find("image-based lighting") != std::string::npos ? 1 : 0;
		}

		/* Once per process: another test of this binary may have traced it first. */
		EXPECT_LE(leftOut, 1U);

		m_material.environmentCubemap = false;

		for ( const auto pass : {RenderPassType::DirectionalLightPassColorMap, RenderPassType::PointLightPassFull, RenderPassType::SpotLightPassColorMap, RenderPassType::DirectionalLightPassFullCSM} )
		{
			SCOPED_TRACE(Graphics::to_cstring(pass));
			capture.clear();

			auto generator = this->makeGenerator(pass, false);
			EXPECT_FALSE(generator->isFlagEnabled(UseBindlessTextures));
			EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_TRUE(capture.anyContains("needs the bindless textures table")) << "no refusal traced";
			EXPECT_FALSE(capture.anyContains("Unable to get the bindless textures descriptor set layout !"));
		}
	}

	TEST_F(SceneRenderingTest, WithABindlessTableTheEnvironmentAndColourProjectionsUseIt)
	{
		m_material.environmentCubemap = true;

		/* lavapipe has no table: the stages are generated and compile, the layouts then stop at the missing table. */
		auto generator = this->makeGenerator(RenderPassType::AmbientPass, true);
		EXPECT_TRUE(generator->isFlagEnabled(UseBindlessTextures));

		Tests::TraceCapture capture;
		EXPECT_FALSE(generator->generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_TRUE(capture.anyContains("Unable to get the bindless textures descriptor set layout !"));

		const auto & program = *generator->shaderProgram();
		EXPECT_EQ(program.setIndexes().sets().back(), SetType::PerBindless);
		Tests::GeneratorFixture::expectStagesCompile(program);

		m_material.environmentCubemap = false;

		EXPECT_TRUE(this->makeGenerator(RenderPassType::SpotLightPassFull, true)->isFlagEnabled(UseBindlessTextures));
		EXPECT_FALSE(this->makeGenerator(RenderPassType::SpotLightPassShadowMap, true)->isFlagEnabled(UseBindlessTextures));
	}
}
