/*
 * Tests the base class of the shader generators through a small subclass whose sets, stages and
 * layouts are callbacks. generateShaderProgram() drives that subclass: it numbers the descriptor
 * sets, builds the stages, collects the layouts and configures the pipeline, and the tests look at
 * the program, the traces or a drawn pixel afterwards. Several tests do their checks inside the
 * stages callback and return false from it, which ends the generation early on purpose. The render
 * target belongs to the fixture, so tests set its framebuffer and kind before generating.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "GeneratorFixture.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Generator/ScreenSpaceStates.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"

namespace Ovl::Tessaline::Generator
{
	namespace
	{
		using Tests::GeneratorFixture::TargetSize;

		/** @brief A generator whose sets, stages and layouts the test chooses; the fallback stages by default. */
		class TestGenerator final : public Abstract
		{
			public:

				using Stages = std::function< bool (TestGenerator &, Program &) >;
				using Layouts = std::function< bool (Graphics::Renderer &, const SetIndexes &, SetLayouts &, PushConstantRanges &) >;

				// Both pointers may be null: the flag tests need no target, and without an
				// instance the generator falls back to defaults for its flags, vertex format and
				// per-model layout.
				explicit TestGenerator (std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > instance = nullptr, uint32_t layerIndex = 0)
					: Abstract{"TestGenerator", std::move(renderTarget), std::move(instance), layerIndex}
				{

				}

				// The key holds the class id and keyVariant only. Two test generators with the
				// same variant therefore share a key even if their sets, stages, layouts or
				// targets differ, which the cache collision test relies on.
				[[nodiscard]]
				Base::ExactKey
				computeProgramCacheKey () const override
				{
					Base::ExactKey key;
					key.appendText(this->generatorClassId()).appendNumber(keyVariant);

					return key;
				}

				[[nodiscard]]
				const char * generatorClassId () const noexcept override { return "TestGenerator"; }

				// Set numbers follow this order: {PerModel, PerView} puts the view block in set 1,
				// {PerView, PerModel} in set 0.
				std::vector< SetType > sets;
				// Replaces the fallback stages when set; its result becomes the result of the
				// stage generation.
				Stages stages;
				// Adds the layouts and push constant ranges of the test. When empty, the step
				// succeeds without adding anything.
				Layouts layouts;
				uint64_t keyVariant{0};
				// Set to false to make the pipeline configuration step fail.
				bool pipelineStatesAccepted{true};

			private:

				void
				prepareUniformSets (SetIndexes & setIndexes) override
				{
					for ( const auto type : sets )
					{
						setIndexes.enableSet(type);
					}
				}

				bool
				onGenerateShadersCode (Program & program) override
				{
					if ( stages )
					{
						// Hands over the generator itself, so that a test can call its declare
						// functions in the middle of a generation, when the set numbers are known.
						return stages(*this, program);
					}

					return this->generateFallBackVertexShader(program) && this->generateFallBackFragmentShader(program);
				}

				bool
				onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges) override
				{
					return !layouts || layouts(renderer, setIndexes, setLayouts, pushConstantRanges);
				}

				bool
				onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & pipeline) override
				{
					return pipelineStatesAccepted && configureScreenSpaceStates(pipeline, false, "TestGenerator");
				}
		};

		/** @brief A uniform-buffer layout of that name with the given number of bindings, made by the layout manager. */
		std::shared_ptr< Vulkan::DescriptorSetLayout >
		makeLayout (Vulkan::LayoutManager & layoutManager, const char * name, uint32_t bindings)
		{
			// The bindings have to be declared between preparing the layout and creating it, as
			// the Vulkan object is built from the full list.
			auto layout = layoutManager.prepareNewDescriptorSetLayout(name);

			// The number of bindings is what tells the test layouts apart: one with 1 binding and
			// one with 2 are different layouts for the manager.
			for ( uint32_t binding = 0; binding < bindings; ++binding )
			{
				EXPECT_TRUE(layout->declare(VkDescriptorSetLayoutBinding{binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
			}

			EXPECT_TRUE(layoutManager.createDescriptorSetLayout(layout));

			return layout;
		}

		/* A triangle over the whole target, position only. */
		const std::vector< float > TrianglePositions{-1.0F, -1.0F, 0.5F, 3.0F, -1.0F, 0.5F, -1.0F, 3.0F, 0.5F};

		using AbstractGeneratorTest = Tests::GeneratorFixture::GeneratorDrawingTest;
	}

	TEST(ProgramGeneratorFlags, AreDerivedFromTheInstanceAndItsRenderable)
	{
		using Instance = Graphics::RenderableInstance::Abstract;
		using Renderable = Graphics::Renderable::Abstract;

		// One row of inputs, from the instance and from its renderable, with the program flags
		// they must give.
		struct Case
		{
			const char * name;
			uint32_t instanceFlags;
			bool instancing;
			uint32_t renderableFlags;
			bool skeletal;
			uint32_t expected;
		};

		// Some flags count only beside another one: previous matrices without instancing and an
		// upright sprite without the sprite flag both give 0. The other rows check that each
		// source sets its own flag and no more.
		const std::vector< Case > cases{
			{"nothing", 0, false, 0, false, 0},
			{"instancing", 0, true, 0, false, UseInstancing},
			{"previous matrices need instancing", Instance::KeepPreviousModelMatrices, false, 0, false, 0},
			{"instancing with previous matrices", Instance::KeepPreviousModelMatrices, true, 0, false, UseInstancing | UsePreviousInstanceMatrices},
			{"sprite", 0, false, Renderable::IsSprite, false, UseBillboarding},
			{"upright sprite", 0, false, Renderable::IsSprite | Renderable::IsUprightSprite, false, UseBillboarding | UseUprightBillboarding},
			{"upright without sprite", 0, false, Renderable::IsUprightSprite, false, 0},
			{"lit, at infinity", Instance::EnableLighting | Instance::UseInfinityView, false, 0, false, IsLightingEnabled | UseInfinityView},
			{"skeletal", 0, false, 0, true, UseSkinning}
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);

			Tests::FakeRenderable renderable{entry.renderableFlags};
			renderable.skeletal = entry.skeletal;

			auto instance = std::make_shared< Tests::FakeRenderableInstance >(entry.instanceFlags);
			// A plain pointer to a local object: the renderable is declared before the instance
			// and the generator, so it outlives both.
			instance->placed = &renderable;
			instance->instancing = entry.instancing;

			// The flags are ready after construction, without a render target and without
			// generating anything.
			const TestGenerator generator{nullptr, instance};
			EXPECT_EQ(generator.flags(), entry.expected);
		}

		/* Without an instance no flag is set. */
		EXPECT_EQ(TestGenerator{nullptr}.flags(), 0U);
	}

	TEST(ProgramGeneratorPushConstantRanges, FollowEachOtherAndRefuseAFifthRange)
	{
		using namespace Declaration;

		Abstract::PushConstantBlocks blocks;

		PushConstantBlock first{"First", "pcFirst"};
		first.addMember(VariableType::Mat4, "matrix");
		blocks.emplace_back(first);

		// A vec4 and a float take 16 + 4 = 20 bytes. The range keeps that size and is not padded
		// to 32.
		PushConstantBlock second{"Second", "pcSecond"};
		second.addMember(VariableType::Vec4, "color");
		second.addMember(VariableType::Float, "factor");
		blocks.emplace_back(second);

		Abstract::PushConstantRanges ranges;
		Abstract::generatePushConstantRanges(blocks, ranges, VK_SHADER_STAGE_VERTEX_BIT);

		ASSERT_EQ(ranges.size(), 2U);
		EXPECT_EQ(ranges[0].offset, 0U);
		EXPECT_EQ(ranges[0].size, 64U);
		// Each range starts where the previous one ends: the mat4 of the first block fills bytes 0
		// to 63.
		EXPECT_EQ(ranges[1].offset, 64U);
		EXPECT_EQ(ranges[1].size, 20U);
		EXPECT_EQ(ranges[1].stageFlags, static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_VERTEX_BIT));

		/* Two more blocks make a fifth range. */
		blocks.emplace_back(first);
		// The call appends one range per block to those already in the list: 2 from the first call
		// and 3 blocks now would make 5, while the list holds at most 4.
		EXPECT_THROW(Abstract::generatePushConstantRanges(blocks, ranges, VK_SHADER_STAGE_FRAGMENT_BIT), std::length_error);
	}

	TEST_F(AbstractGeneratorTest, WithoutTheViewSetTheSetsAreNumberedFromZeroAndTheFallbackDrawsMagenta)
	{
		ASSERT_NO_FATAL_FAILURE(this->makeVertices(TrianglePositions, 3));
		// The pipeline can't be finalized without a framebuffer on the target, as the failing
		// steps below show.
		m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();

		auto & layoutManager = this->renderer().layoutManager();
		const auto modelLayout = makeLayout(layoutManager, "TestModel", 1);
		const auto layerLayout = makeLayout(layoutManager, "TestModelLayer", 2);

		TestGenerator generator{m_offscreen->renderTarget()};
		generator.sets = {SetType::PerModel, SetType::PerModelLayer};
		generator.layouts = [&] (Graphics::Renderer &, const SetIndexes & setIndexes, Abstract::SetLayouts & setLayouts, Abstract::PushConstantRanges &) {
			// A set number must equal the position of its layout in the pipeline layout. With no
			// view set, nothing comes before the callback, so the list is still empty and PerModel
			// is 0.
			EXPECT_EQ(setIndexes.set(SetType::PerModel), setLayouts.size());
			setLayouts.emplace_back(modelLayout);
			setLayouts.emplace_back(layerLayout);

			return true;
		};

		ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

		const auto & program = *generator.shaderProgram();
		EXPECT_EQ(program.setIndexes().set(SetType::PerModel), 0U);
		EXPECT_EQ(program.setIndexes().set(SetType::PerModelLayer), 1U);
		// A set that was not enabled has no number, and Unset must not be mistaken for set 0.
		EXPECT_EQ(program.setIndexes().set(SetType::PerView), SetIndexes::Unset);
		EXPECT_EQ(program.pipelineLayout()->setLayouts().size(), 2U);
		EXPECT_EQ(program.pipelineLayout()->setLayouts()[0], modelLayout);
		// The name tells which fallback was chosen: without the view set, positions are used
		// without a projection.
		EXPECT_EQ(program.vertexShader()->name(), "TestGeneratorFallbackVertexShader");
		EXPECT_EQ(program.fragmentShader()->name(), "TestGeneratorFallbackFragmentShader");

		/* Without a renderable instance the vertex layout comes from TriangleList and no geometry flag: positions only. */
		ASSERT_NE(program.vertexBufferFormat(), nullptr);
		ASSERT_EQ(program.vertexBufferFormat()->bindingDescriptions().size(), 1U);
		// Three floats of position, 12 bytes, which matches the stride of TrianglePositions.
		EXPECT_EQ(program.vertexBufferFormat()->bindingDescriptions()[0].stride, 3 * sizeof(float));

		const auto frame = this->draw(*program.graphicsPipeline(), [] (const Vulkan::CommandBuffer & commandBuffer) {
			commandBuffer.draw(3, 1, 0, 0);
		});

		// The triangle reaches from -1 to 3 on both axes and so covers the whole target; the
		// centre pixel must have the fallback's opaque magenta.
		expectPixel(frame, TargetSize / 2, TargetSize / 2, {1.0F, 0.0F, 1.0F, 1.0F});
	}

	TEST_F(AbstractGeneratorTest, WithTheViewSetTheViewLayoutComesFirstAndTheFallbackProjectsThroughTheView)
	{
		OVALIS_REQUIRE_TOOL("spirv-val");
		m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();

		TestGenerator generator{m_offscreen->renderTarget()};
		generator.sets = {SetType::PerView, SetType::PerModel};
		// The callback adds only the per-model layout. The view layout is already in the list at
		// that point, put there by the base class, which is why two layouts are found below.
		generator.layouts = [&generator] (Graphics::Renderer & renderer, const SetIndexes &, Abstract::SetLayouts & setLayouts, Abstract::PushConstantRanges & ranges) {
			setLayouts.emplace_back(getSkinningDescriptorSetLayout(renderer.layoutManager()));
			// The stages are generated before the layouts are collected, so the push constant
			// blocks of the vertex stage can be read here to build its ranges.
			Abstract::generatePushConstantRanges(generator.shaderProgram()->vertexShader()->pushConstantBlocks(), ranges, VK_SHADER_STAGE_VERTEX_BIT);

			return true;
		};

		ASSERT_TRUE(generator.generateShaderProgram(this->renderer(), "460", "core"));

		const auto & program = *generator.shaderProgram();
		ASSERT_NO_FATAL_FAILURE(Tests::GeneratorFixture::expectStagesCompile(program));

		// With the view set enabled the fallback is the variant that projects, not the plain one
		// of the previous test.
		EXPECT_EQ(program.vertexShader()->name(), "TestGeneratorFallbackMVPVertexShader");
		ASSERT_EQ(program.pipelineLayout()->setLayouts().size(), 2U);
		// Compares pointers: the layout manager must hand out the layout it already has for the
		// view, not an equal copy.
		EXPECT_EQ(program.pipelineLayout()->setLayouts()[0], Graphics::RenderTarget::Abstract::getDescriptorSetLayout(this->renderer().layoutManager()));
		EXPECT_EQ(program.pipelineLayout()->setLayouts()[1]->name(), SkinningLayoutName);

		/* The view block in set 0 and the matrix push constants the synthesised position reads. */
		const auto & vertexSource = program.vertexShader()->sourceCode();
		EXPECT_NE(vertexSource.find("set = 0, binding = 0"), std::string::npos) << vertexSource;
		EXPECT_NE(vertexSource.find("pcMatrices.modelViewProjectionMatrix"), std::string::npos) << vertexSource;
		ASSERT_EQ(program.pipelineLayout()->pushConstantRanges().size(), 1U);
		// A mat4 of 64 bytes followed by the 4-byte frame index.
		EXPECT_EQ(program.pipelineLayout()->pushConstantRanges()[0].size, 68U);
	}

	TEST_F(AbstractGeneratorTest, EachFailingStepIsTracedAndNothingIsCached)
	{
		// One way to make the generation fail, with the error that must be traced for it.
		struct Case
		{
			const char * name;
			std::function< void (TestGenerator &) > spoil;
			const char * message;
			bool withInstance;
			bool withFramebuffer;
			// Last and true by default, so that just the row without a target has to name it.
			bool withTarget{true};
		};

		// Each row lets the steps before its own succeed, so that the expected message can only
		// come from the step it breaks.
		const std::vector< Case > cases{
			{"an instance without a renderable", [] (TestGenerator &) { }, "Unable to create the vertex buffer format !", true, true},
			{"a fragment stage never generated", [] (TestGenerator & generator) {
				generator.stages = [] (TestGenerator & self, Program & program) {
					// Creating the stage succeeds, so the callback returns true; the failure comes
					// later, when the program finds a stage without generated code.
					return self.generateFallBackVertexShader(program) && program.initFragmentShader("NotGenerated") != nullptr;
				};
			}, "The shader program is not complete !", false, true},
			{"refused data layouts", [] (TestGenerator & generator) {
				generator.layouts = [] (Graphics::Renderer &, const SetIndexes &, Abstract::SetLayouts &, Abstract::PushConstantRanges &) { return false; };
			}, "Unable to create the data layouts at child shader generator level !", false, true},
			{"refused pipeline states", [] (TestGenerator & generator) {
				generator.pipelineStatesAccepted = false;
			}, "Unable to configure the graphics pipeline at child shader generator level !", false, true},
			{"a target without framebuffer", [] (TestGenerator &) { }, "Unable to finalize the graphics pipeline of the program 'TestGenerator' !", false, false},
			{"no target at all", [] (TestGenerator &) { }, "Unable to configure the graphics pipeline viewport state !", false, false, false}
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			// A new capture for each row, so that the count of 1 covers this row alone.
			Tests::TraceCapture traces;

			// Set again for every row, because the target is shared by all of them and keeps the
			// value of the row before.
			m_offscreen->renderTarget()->targetFramebuffer = entry.withFramebuffer ? &m_offscreen->framebuffer() : nullptr;

			// An instance made this way has no renderable placed in it, which is exactly what the
			// first row needs.
			TestGenerator generator{entry.withTarget ? m_offscreen->renderTarget() : nullptr, entry.withInstance ? std::make_shared< Tests::FakeRenderableInstance >() : nullptr};
			entry.spoil(generator);

			EXPECT_FALSE(generator.generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_EQ(traces.count(Base::Severity::Error, Abstract::TracerTag, entry.message), 1U);
			// All rows have the same key, so a program cached by any of them would be found here.
			EXPECT_EQ(this->renderer().findCachedProgram(generator.computeProgramCacheKey()), nullptr);
		}
	}

	TEST_F(AbstractGeneratorTest, ACachedProgramServesTheSameJobUntilTheLayerMaterialChangesItsLayout)
	{
		ASSERT_NO_FATAL_FAILURE(this->makeVertices(TrianglePositions, 3));
		m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();

		auto & layoutManager = this->renderer().layoutManager();

		// The geometry, material and renderable are linked by plain pointers and must live until
		// the last generation of this test.
		Tests::FakeGeometry geometry;
		geometry.vertices = m_vertices.get();

		Tests::FakeMaterial material{false, Graphics::BlendingMode::None};
		material.layout = makeLayout(layoutManager, "TestMaterialA", 1);

		Tests::FakeRenderable renderable;
		renderable.levelZero = &geometry;
		// One material makes one layer, the layer 0 that the generators below ask for.
		renderable.materials = {&material};

		auto instance = std::make_shared< Tests::FakeRenderableInstance >();
		instance->placed = &renderable;

		// Each call is a new request: a new generator with the same key, which either builds a
		// program or takes the cached one. The comparisons below are between pointers, so equal
		// means the very same program.
		const auto generate = [&] () {
			auto generator = std::make_unique< TestGenerator >(m_offscreen->renderTarget(), instance, 0);
			generator->sets = {SetType::PerModelLayer};
			generator->layouts = [&] (Graphics::Renderer &, const SetIndexes &, Abstract::SetLayouts & setLayouts, Abstract::PushConstantRanges &) {
				// The material is captured by reference, so a request uses the layout the material
				// has at that moment.
				setLayouts.emplace_back(material.layout);

				return true;
			};
			EXPECT_TRUE(generator->generateShaderProgram(this->renderer(), "460", "core"));

			return generator->shaderProgram();
		};

		// Lives through the whole test, so the collision counts add up: 1 after the first
		// collision, 2 after the second.
		Tests::TraceCapture traces;
		constexpr auto Collision{"Program cache key collision detected! Forcing regeneration."};

		const auto first = generate();
		ASSERT_NE(first, nullptr);

		// Read after the first request, which had to build its program, so that the next one must
		// add exactly one hit.
		const auto hits = this->renderer().programCacheHits();
		EXPECT_EQ(generate(), first);
		EXPECT_EQ(this->renderer().programCacheHits(), hits + 1);

		/* The material's layout changes: the cached program no longer fits, a new one serves this request only. */
		material.layout = makeLayout(layoutManager, "TestMaterialB", 2);

		const auto regenerated = generate();
		ASSERT_NE(regenerated, nullptr);
		EXPECT_NE(regenerated, first);
		EXPECT_EQ(regenerated->pipelineLayout()->setLayouts()[0], material.layout);
		EXPECT_EQ(traces.count(Base::Severity::Warning, Abstract::TracerTag, Collision), 1U);

		// Never generates; it only supplies the key to look into the cache, where the first
		// program must still be.
		TestGenerator probe{m_offscreen->renderTarget(), instance, 0};
		EXPECT_EQ(this->renderer().findCachedProgram(probe.computeProgramCacheKey()), first);

		/* The cache kept the old entry: the next request meets the collision again. */
		EXPECT_NE(generate(), first);
		EXPECT_EQ(traces.count(Base::Severity::Warning, Abstract::TracerTag, Collision), 2U);

		/* A material without a layout is not checked: the cached program is taken. */
		material.layout.reset();
		EXPECT_EQ(generate(), first);
	}

	// Each row creates a stage, lets the generator declare its matrix block and compares member
	// names and offsets. The block depends on the stage's flags and features and on the kind of
	// target.
	TEST_F(AbstractGeneratorTest, TheMatrixPushConstantsFollowTheStageAndStayWithinTheGuaranteed128Bytes)
	{
		struct Case
		{
			const char * name;
			// Creates the stage inside the given program, which owns it. Vertex and mesh stages
			// share the returned base class, so the same declaration is tested on both.
			std::function< AbstractVertexStage * (Program &) > makeStage;
			bool cascadedTarget;
			// The members in declaration order. An empty list means that the declaration must be
			// refused.
			std::vector< const char * > members;
			// Byte offsets of the optional parts, as the program reports them after the
			// declaration; 0 means that the block has no such part.
			uint32_t heightfieldOffset;
			uint32_t meshSurfaceOffset;
			uint32_t cascadeIndexOffset;
		};

		// Makes a stage factory for a row. The inner lambda copies the flags, since they are
		// parameters of the outer call and are gone when the factory runs.
		const auto vertex = [] (bool instancing, bool billboarding, bool MDI, bool heightfield) {
			return [=] (Program & program) -> AbstractVertexStage * {
				auto * stage = program.initVertexShader("Vertex", instancing, false, billboarding, false, MDI);

				if ( heightfield )
				{
					stage->enableFeature(VertexFeature::HeightfieldSurface);
				}

				return stage;
			};
		};

		/* A complex material without instance transforms: the view matrix beside the model's three affine rows. */
		const auto advanced = [] (Program & program) -> AbstractVertexStage * {
			// The rows keep the block small enough: 64 bytes of view matrix, 48 of rows and 4 of
			// frame index make 116, whereas a second whole matrix would make 132 and pass the
			// limit.
			return program.initVertexShader("Vertex", false, true);
		};

		const auto mesh = [] (bool heightfield) {
			return [=] (Program & program) -> AbstractVertexStage * {
				auto * stage = program.initMeshShader("Mesh", MeshOutputTopology::Triangles, 64, 126, {32, 1, 1});

				if ( heightfield )
				{
					// The same member list as an ordinary heightfield would then be followed by
					// the mesh surface part, and the two together no longer fit.
					stage->enableFeature(VertexFeature::MeshShadedHeightfield);
				}

				return stage;
			};
		};

		// The matrix and frame index end at byte 68. The cascade index follows directly at 68,
		// while the heightfield and mesh parts start at the next multiple of 16, which is 80. With
		// both, the heightfield part takes 80 to 112 and the mesh part 112 to 144, past the 128
		// allowed. The indirect row enables the heightfield feature too, yet its block has no
		// heightfield members.
		const std::vector< Case > cases{
			{"plain", vertex(false, false, false, false), false, {"modelViewProjectionMatrix", "frameIndex"}, 0, 0, 0},
			{"instancing", vertex(true, false, false, false), false, {"viewProjectionMatrix", "projectionJitter", "frameIndex"}, 0, 0, 0},
			{"instanced sprites", vertex(true, true, false, false), false, {"viewMatrix", "projectionJitter", "frameIndex"}, 0, 0, 0},
			{"multi-draw indirect", vertex(false, false, true, true), false, {"perDrawAddrLo", "perDrawAddrHi", "viewProjectionMatrix", "frameIndex"}, 0, 0, 0},
			{"cascaded shadow map", vertex(false, false, false, false), true, {"modelMatrix", "frameIndex", "cascadeIndex"}, 0, 0, 68},
			{"advanced matrices", advanced, false, {"viewMatrix", "modelRows", "frameIndex"}, 0, 0, 0},
			{"heightfield", vertex(false, false, false, true), false, {"modelViewProjectionMatrix", "frameIndex", "heightfieldNode", "heightfieldCamera"}, 80, 0, 0},
			{"mesh surface", mesh(false), false, {"modelViewProjectionMatrix", "frameIndex", "meshSurfaceGrid", "meshSurfaceView"}, 0, 80, 0},
			/* 144 bytes: refused. */
			{"mesh-shaded heightfield", mesh(true), false, {}, 80, 112, 0},
		};

		for ( const auto & entry : cases )
		{
			SCOPED_TRACE(entry.name);
			Tests::TraceCapture traces;

			// The plain vertex stage gets the cascade members from this setting of the target
			// alone.
			m_offscreen->renderTarget()->cascaded = entry.cascadedTarget;

			TestGenerator generator{m_offscreen->renderTarget()};
			bool declared = false;
			std::vector< std::string > members;

			generator.stages = [&] (TestGenerator & self, Program & program) {
				auto * stage = entry.makeStage(program);
				declared = self.declareMatrixPushConstantBlock(*stage);

				if ( declared )
				{
					// The first block exists only after a successful declaration, hence the test
					// around it.
					const auto & block = stage->pushConstantBlocks()[0];

					for ( const auto & member : block.members() )
					{
						// Copied into strings, so that they can be compared after the callback has
						// ended.
						members.emplace_back(member.name());
					}

					// 128 bytes is the smallest push constant limit a Vulkan device may have.
					EXPECT_LE(block.bytes(), 128U);

					/* A block with a model matrix, whole or in rows, brings the accessor every reader calls. */
					const bool hasModel = std::ranges::any_of(members, [] (const std::string & name) { return name == "modelMatrix" || name == "modelRows"; });
					// Compared for equality, so the function must also be absent when the block
					// has no model matrix. The string_view makes this a comparison of text instead
					// of pointers.
					EXPECT_EQ(std::ranges::any_of(stage->functions(), [] (const auto & function) { return std::string_view{function.name()} == "ovPushedModelMatrix"; }), hasModel);
				}

				/* The declaration is what is tested: the generation stops here. */
				return false;
			};

			// False for every row, even after a good declaration, as the callback always stops the
			// generation; the result of interest is in the declared variable.
			EXPECT_FALSE(generator.generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_EQ(declared, !entry.members.empty());
			EXPECT_EQ(members, std::vector< std::string >(entry.members.begin(), entry.members.end()));

			// The program stays available after a generation that stopped, and its offsets are
			// recorded even for the refused row, which expects 80 and 112.
			const auto & program = *generator.shaderProgram();
			EXPECT_EQ(program.heightfieldPushConstantOffset(), entry.heightfieldOffset);
			EXPECT_EQ(program.meshSurfacePushConstantOffset(), entry.meshSurfaceOffset);
			EXPECT_EQ(program.cascadeIndexPushConstantOffset(), entry.cascadeIndexOffset);

			if ( !declared )
			{
				EXPECT_TRUE(traces.anyContains("The mesh-shading surface push constants end at byte 144, past the 128 B Vulkan minimum guarantee !"));
			}
		}

		m_offscreen->renderTarget()->cascaded = false;
	}

	TEST_F(AbstractGeneratorTest, TheViewBlockFollowsTheTargetKindMatchesStd140AndIsDeclaredOnce)
	{
		// One kind of target with the name, size and inner offset its view block must have.
		struct Case
		{
			const char * block;
			bool cubemap;
			bool cascaded;
			int32_t bytes;
			int32_t positionOffset;
		};

		/* glslang's sizes end at the last member ("iblSlotBase"); padded to 16 they are the 160, 544 and 384 bytes the view matrices write. */
		for ( const auto & entry : {Case{"View", false, false, 148, 64}, Case{"CubemapView", true, false, 532, 448}, Case{"CSMView", false, true, 372, 288}} )
		{
			SCOPED_TRACE(entry.block);

			m_offscreen->renderTarget()->cubemap = entry.cubemap;
			m_offscreen->renderTarget()->cascaded = entry.cascaded;

			TestGenerator generator{m_offscreen->renderTarget()};
			// PerModel comes first on purpose: the view block must follow its set to number 1 and
			// not rely on being in set 0.
			generator.sets = {SetType::PerModel, SetType::PerView};
			std::string source;

			generator.stages = [&] (TestGenerator & self, Program & program) {
				auto * stage = program.initVertexShader("ViewBlock");
				EXPECT_TRUE(stage->declare(Declaration::InputAttribute{Graphics::VertexAttributeType::Position}));
				EXPECT_TRUE(self.declareViewUniformBlock(*stage, 0));
				// The second declaration also succeeds but adds nothing, so independent parts of a
				// generator can each ask for the block.
				EXPECT_TRUE(self.declareViewUniformBlock(*stage, 0));
				EXPECT_EQ(stage->uniformBlocks().size(), 1U);

				// Uses the block in the code, because glslang's reflection by default skips blocks
				// that nothing reads. It also checks that both member names exist in each kind of
				// block.
				Code{*stage, Location::Output} << "gl_Position = vec4(vaVertex, 1.0) + ubView.positionWorldSpace * float(ubView.iblSlotBase);";
				// Generated by hand and copied out, since the false returned below ends the
				// generation before its own steps get to use the code.
				EXPECT_TRUE(stage->generateSourceCode(self));
				source = stage->sourceCode();

				return false;
			};

			EXPECT_FALSE(generator.generateShaderProgram(this->renderer(), "460", "core"));

			/* The view block sits in the PerView set, here set 1. */
			EXPECT_NE(source.find("set = 1, binding = 0"), std::string::npos) << source;

			std::string log;
			const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Vertex, source, &log);
			// Stops here when the compilation failed or the name differs, because at() would throw
			// on an unknown block.
			ASSERT_TRUE(blocks.contains(entry.block)) << log << source;
			EXPECT_EQ(blocks.at(entry.block).size, entry.bytes);
			ASSERT_TRUE(blocks.at(entry.block).offsets.contains("positionWorldSpace"));
			EXPECT_EQ(blocks.at(entry.block).offsets.at("positionWorldSpace"), entry.positionOffset);
		}

		m_offscreen->renderTarget()->cubemap = false;
		m_offscreen->renderTarget()->cascaded = false;
	}

	TEST_F(AbstractGeneratorTest, TheSharedBlocksGoToTheSetsOfTheirTypes)
	{
		TestGenerator generator{m_offscreen->renderTarget()};
		// Numbers the layer set 0 and the scene transforms set 1, the values expected in the list
		// at the end.
		generator.sets = {SetType::PerModelLayer, SetType::PerSceneTransforms};

		Tests::FakeMaterial material{false, Graphics::BlendingMode::None};
		std::vector< std::tuple< std::string, uint32_t, uint32_t > > blocks;

		generator.stages = [&] (TestGenerator & self, Program & program) {
			auto * stage = program.initVertexShader("Blocks");
			// The binding is chosen by the caller for the material block, while the blocks
			// declared next bring their own bindings.
			EXPECT_TRUE(self.declareMaterialUniformBlock(material, *stage, 3));
			EXPECT_TRUE(self.declareInstanceTransformsBlock(*stage));
			EXPECT_TRUE(self.declarePathBlocks(*stage));

			// Uniform blocks are collected before storage blocks, and the expected list depends on
			// that order.
			for ( const auto & block : stage->uniformBlocks() )
			{
				blocks.emplace_back(block.instanceName(), block.set(), block.binding());
			}

			for ( const auto & block : stage->shaderStorageBlocks() )
			{
				blocks.emplace_back(block.instanceName(), block.set(), block.binding());
			}

			return false;
		};

		EXPECT_FALSE(generator.generateShaderProgram(this->renderer(), "460", "core"));
		EXPECT_EQ(blocks, (std::vector< std::tuple< std::string, uint32_t, uint32_t > >{
			{"ubMaterial", 0, 3}, {"ubInstanceTransforms", 1, 0}, {"ubPathDirectory", 1, 1}, {"ubPathPoints", 1, 2}}));
	}

	TEST_F(AbstractGeneratorTest, ThePerModelLayoutFollowsTheLevelZeroGeometry)
	{
		auto & layoutManager = this->renderer().layoutManager();

		struct Case
		{
			const char * name;
			uint32_t geometryFlags;
			const char * layout;
		};

		// The heightfield flag decides first: the ocean flag alone changes nothing and keeps the
		// skinning layout, while both flags together select the ocean layout.
		for ( const auto & entry : {
			Case{"plain", 0, SkinningLayoutName},
			Case{"ocean flag alone", Graphics::Geometry::EnableOceanSurface, SkinningLayoutName},
			Case{"heightfield", Graphics::Geometry::EnableHeightfieldSurface, HeightfieldSurfaceLayoutName},
			Case{"ocean", Graphics::Geometry::EnableHeightfieldSurface | Graphics::Geometry::EnableOceanSurface, OceanSurfaceLayoutName}} )
		{
			SCOPED_TRACE(entry.name);

			Tests::FakeGeometry geometry;
			geometry.setGeometryFlags(entry.geometryFlags);

			Tests::FakeRenderable renderable;
			renderable.levelZero = &geometry;

			auto instance = std::make_shared< Tests::FakeRenderableInstance >();
			instance->placed = &renderable;

			const TestGenerator generator{m_offscreen->renderTarget(), instance};
			// Can be asked without generating a program, as the answer comes from the flags of the
			// level-zero geometry.
			const auto layout = generator.perModelDescriptorSetLayout(layoutManager);
			ASSERT_NE(layout, nullptr);
			EXPECT_EQ(layout->name(), entry.layout);
		}

		/* Without an instance: the skinning layout. */
		const auto layout = TestGenerator{m_offscreen->renderTarget()}.perModelDescriptorSetLayout(layoutManager);
		ASSERT_NE(layout, nullptr);
		EXPECT_EQ(layout->name(), SkinningLayoutName);
	}

	TEST_F(AbstractGeneratorTest, AMeshShadingSurfaceWithoutMeshShadersIsNoticedOncePerProcess)
	{
		// With usable mesh shaders there is no fallback and so no notice to count.
		if ( m_device->meshShadersUsable() )
		{
			GTEST_SKIP() << "The device draws with mesh shaders.";
		}

		// Opened before the loop, so that it counts the notices of all three requests together.
		Tests::TraceCapture traces;

		Tests::FakeGeometry geometry;
		geometry.setGeometryFlags(Graphics::Geometry::EnableMeshShadingSurface);

		Tests::FakeRenderable renderable;
		renderable.levelZero = &geometry;

		auto instance = std::make_shared< Tests::FakeRenderableInstance >();
		instance->placed = &renderable;

		// Three generators ask in turn, each new and without memory of the others, so the notice
		// can stay single only if it is remembered outside them.
		for ( int request = 0; request < 3; ++request )
		{
			TestGenerator generator{m_offscreen->renderTarget(), instance};
			// The stages are of no interest here; the notice must appear even though the
			// generation stops at them.
			generator.stages = [] (TestGenerator &, Program &) { return false; };

			EXPECT_FALSE(generator.generateShaderProgram(this->renderer(), "460", "core"));
			EXPECT_FALSE(generator.isMeshShadingAvailable());
		}

		/* Each test case runs in a process of its own. */
		EXPECT_EQ(traces.count(Base::Severity::Info, Abstract::TracerTag, "A mesh-shading surface falls back to its flat grid (and its material's parallax): this device has no VK_EXT_mesh_shader."), 1U);
	}
}
