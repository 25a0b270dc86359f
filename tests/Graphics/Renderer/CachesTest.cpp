/*
 * Checks the renderer's caches of programs, graphics pipelines and samplers on a real device,
 * without a window. The fixture compiles two small shaders and hands out configured pipelines that
 * are equal except for their names. A test passes such a pipeline to finalizeGraphicsPipeline(),
 * which either builds it or replaces the caller's pointer with the cached one. The built and hit
 * counters, read before and after, tell which of the two happened. Later tests run the same calls
 * from several threads, and the fixture releases its objects before it stops the renderer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "Graphics/RasterizationOptions.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Tessaline/Program.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		// Shared by the image, the framebuffer and the default viewport, so that they agree.
		constexpr uint32_t TargetSize{16};

		// The corners come from gl_VertexIndex, so no vertex buffer is needed and the pipeline's
		// vertex input stays empty. The long edge from (3, -1) to (-1, 3) passes through (1, 1),
		// so this one triangle covers the whole target.
		constexpr auto VertexSource{R"(#version 450
void main ()
{
	const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
	gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
}
)"};

		// The single output at location 0 matches the only colour attachment of the render pass.
		constexpr auto FragmentSource{R"(#version 450
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(1.0, 0.5, 0.25, 1.0);
}
)"};

		// Two calls give two render passes with the same description but separate identities,
		// which the resize test depends on. Failures are reported with EXPECT because gtest's
		// ASSERT macros cannot be used in a function that returns a value.
		std::shared_ptr< Vulkan::RenderPass >
		makeRenderPass (const std::shared_ptr< Vulkan::Device > & device)
		{
			auto renderPass = std::make_shared< Vulkan::RenderPass >(device);

			VkAttachmentDescription color{};
			color.format = VK_FORMAT_R8G8B8A8_UNORM;
			color.samples = VK_SAMPLE_COUNT_1_BIT;
			color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
			color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
			color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
			color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
			// The former content is dropped, which fits an attachment that is cleared on load.
			color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			color.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			renderPass->addAttachment(color);

			Vulkan::RenderSubPass subPass;
			// Index 0 is the attachment added just above.
			subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			renderPass->addSubPass(subPass);

			EXPECT_TRUE(renderPass->createOnHardware());

			return renderPass;
		}

		/** @brief A colour image, its view and a framebuffer on a render pass. */
		struct Target
		{
			// The order is fixed: the view is made on a created image, and the framebuffer takes
			// the handle of a created view. The extent must match the image's.
			Target (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Vulkan::RenderPass > & renderPass)
			{
				image = std::make_shared< Vulkan::Image >(device, VK_IMAGE_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VkExtent3D{TargetSize, TargetSize, 1}, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
				EXPECT_TRUE(image->createOnHardware());
				view = std::make_unique< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
				EXPECT_TRUE(view->createOnHardware());
				framebuffer = std::make_unique< Vulkan::Framebuffer >(renderPass, VkExtent3D{TargetSize, TargetSize, 1});
				framebuffer->addAttachment(view->handle());
				EXPECT_TRUE(framebuffer->createOnHardware());
			}

			// Members are destroyed in reverse order, so the framebuffer goes before the view it
			// refers to, and the view before its image.
			std::shared_ptr< Vulkan::Image > image;
			std::unique_ptr< Vulkan::ImageView > view;
			std::unique_ptr< Vulkan::Framebuffer > framebuffer;
		};

		/** @brief Runs the body on count threads let go at once, with the thread's index; returns once all are done. */
		template< typename body_t >
		void
		raceThreads (size_t count, const body_t & body)
		{
			// Holds the threads back until all of them exist; otherwise the first could finish
			// before the last one starts, and nothing would race.
			std::atomic_bool go{false};
			std::vector< std::thread > threads;

			for ( size_t index = 0; index < count; ++index )
			{
				// The index is copied because the loop variable moves on while the threads start.
				// The flag and the body can be captured by reference, since every thread is joined
				// before this function returns.
				threads.emplace_back([&go, &body, index] {
					while ( !go.load() )
					{
						std::this_thread::yield();
					}

					body(index);
				});
			}

			go.store(true);

			for ( auto & thread : threads )
			{
				thread.join();
			}
		}

		/** @brief The renderer of a window-less run and the pieces of a pipeline drawn by a generated program. */
		class RendererCachesTest : public ::testing::Test
		{
			protected:

				// A fatal failure here makes gtest skip the test body but still run TearDown(),
				// which therefore has to cope with a half-prepared fixture.
				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					const auto & device = m_harness.renderer().device();

					// The modules are stored vertex first, then fragment, and every configured
					// pipeline uses this same pair.
					for ( const auto & [stage, source, bit] : {
						std::tuple{Tests::ShaderStage::Vertex, VertexSource, VK_SHADER_STAGE_VERTEX_BIT},
						std::tuple{Tests::ShaderStage::Fragment, FragmentSource, VK_SHADER_STAGE_FRAGMENT_BIT}} )
					{
						std::string log;
						const auto words = Tests::compileGLSL(stage, source, &log);
						// On failure the compiler's log becomes the test's message.
						ASSERT_TRUE(words.has_value()) << log;

						auto module = std::make_shared< Vulkan::ShaderModule >(device, bit, *words);
						ASSERT_TRUE(module->createOnHardware());
						m_modules.emplace_back(std::move(module));
					}

					// Both lists are empty because the shaders declare no descriptor and no push
					// constant.
					m_layout = m_harness.renderer().layoutManager().getPipelineLayout({}, {});
					ASSERT_NE(m_layout, nullptr);
				}

				void
				TearDown () override
				{
					// There is no device to wait for if the harness failed to start.
					if ( m_harness.renderer().device() != nullptr )
					{
						// Vulkan objects must not be destroyed while the device may still be using
						// them.
						m_harness.renderer().device()->waitIdle("RendererCachesTest");
					}

					/* The fixture's modules and layout go while the device is there. */
					m_modules.clear();
					m_layout.reset();
					m_harness.stop();
				}

				// The program gets a name and the fixture's layout, and no pipeline. A test that
				// needs the program to hold one sets it itself.
				std::shared_ptr< Tessaline::Program >
				makeProgram (const std::string & name) const
				{
					auto program = std::make_shared< Tessaline::Program >(name, "450", "core");
					program->setPipelineLayout(m_layout);

					return program;
				}

				/** @brief A configured, not finalised pipeline of the fixture's state. */
				std::shared_ptr< Vulkan::GraphicsPipeline >
				configuredPipeline (const std::string & name)
				{
					auto pipeline = std::make_shared< Vulkan::GraphicsPipeline >(m_harness.renderer().device(), name);
					// Without culling, the winding of the triangle does not matter.
					const RasterizationOptions noCulling{PolygonMode::Fill, CullingMode::None};

					EXPECT_TRUE(pipeline->configureShaderStages(m_modules));
					EXPECT_TRUE(pipeline->configureEmptyVertexInputState());
					EXPECT_TRUE(pipeline->configureInputAssemblyState(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false));
					EXPECT_TRUE(pipeline->configureViewportState(TargetSize, TargetSize));
					EXPECT_TRUE(pipeline->configureRasterizationState(RenderPassType::SimplePass, &noCulling));
					EXPECT_TRUE(pipeline->configureMultisampleState(1));
					EXPECT_TRUE(pipeline->configureDepthStencilState(RenderPassType::SimplePass, Tests::FakeRenderableInstance{}));
					EXPECT_TRUE(pipeline->defaultColorBlendState());

					return pipeline;
				}

				Renderer &
				renderer () noexcept
				{
					return m_harness.renderer();
				}

				// Declared first and so destroyed last, after the modules and the layout that were
				// made on its device. gtest builds a new fixture for each test, so no test sees
				// the cache entries of another.
				Tests::RendererHarness m_harness{{"--window-less"}};
				Vulkan::GraphicsPipeline::ShaderModules m_modules;
				std::shared_ptr< Vulkan::PipelineLayout > m_layout;
		};

		// Text and number are appended as separate parts. Two calls with the same variant give
		// equal keys, which is how the tests look up what they stored.
		Base::ExactKey
		programKey (uint64_t variant)
		{
			Base::ExactKey key;
			key.appendText("TestGenerator").appendNumber(variant);

			return key;
		}
	}

	TEST_F(RendererCachesTest, ASecondProgramUnderOneKeyIsRefusedAndTheFirstStays)
	{
		const auto first = this->makeProgram("first");
		const auto second = this->makeProgram("second");
		const auto before = this->renderer().programsCached();

		// A miss is a null pointer, not an error.
		EXPECT_EQ(this->renderer().findCachedProgram(programKey(1)), nullptr);
		// A null program is refused and does not occupy the key: the next call stores under the
		// same one.
		EXPECT_FALSE(this->renderer().cacheProgram(programKey(1), nullptr));
		EXPECT_TRUE(this->renderer().cacheProgram(programKey(1), first));
		EXPECT_FALSE(this->renderer().cacheProgram(programKey(1), second));
		EXPECT_EQ(this->renderer().findCachedProgram(programKey(1)), first);
		// Only one of the three attempts to store added an entry.
		EXPECT_EQ(this->renderer().programsCached(), before + 1);

		/* Keys differ by their bytes, not by a prefix: a longer text is another key. */
		Base::ExactKey longer;
		// Written side by side, the text "TestGenerator" and the number 1 would read like this
		// single text. The key must still tell them apart.
		longer.appendText("TestGenerator1");
		EXPECT_EQ(this->renderer().findCachedProgram(longer), nullptr);
	}

	// Pipelines are shared per render pass, not per framebuffer, so a second framebuffer on the
	// same pass must cost no new build.
	TEST_F(RendererCachesTest, OnePipelineIsBuiltForTwoFramebuffersOfOneRenderPass)
	{
		const auto & device = this->renderer().device();
		const auto renderPass = makeRenderPass(device);
		const Target first{device, renderPass};
		const Target second{device, renderPass};
		const auto program = this->makeProgram("shared");
		const auto built = this->renderer().pipelinesBuilt();
		const auto hits = this->renderer().pipelineCacheHits();

		auto firstPipeline = this->configuredPipeline("first");
		ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(*first.framebuffer, program, firstPipeline));
		EXPECT_TRUE(firstPipeline->isCreated());

		auto secondPipeline = this->configuredPipeline("second");
		// Kept only for comparison, to prove that the caller's pointer was replaced. It must not
		// be dereferenced after the finalisation, which may have released the object.
		const auto * configured = secondPipeline.get();

		// The second request goes through the overload that takes a render target, which must
		// reach the same cache entry as the one that takes a framebuffer.
		Tests::FakeRenderTarget target;
		target.targetFramebuffer = second.framebuffer.get();

		ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(target, program, secondPipeline));
		EXPECT_EQ(secondPipeline, firstPipeline);
		EXPECT_NE(secondPipeline.get(), configured);
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built + 1);
		EXPECT_EQ(this->renderer().pipelineCacheHits(), hits + 1);

		/* Another viewport is another pipeline. */
		auto resized = this->configuredPipeline("resized");
		// Overrides the fixture's 16 x 16 viewport with 32 x 32; the rest of the state stays
		// equal.
		ASSERT_TRUE(resized->configureViewportState(TargetSize * 2, TargetSize * 2));
		ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(*first.framebuffer, program, resized));
		EXPECT_NE(resized, firstPipeline);
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built + 2);
	}

	TEST_F(RendererCachesTest, ARecreatedRenderPassNeverGetsTheOldPipelineAndItsEntriesAreEvicted)
	{
		const auto & device = this->renderer().device();
		auto renderPass = makeRenderPass(device);
		auto target = std::make_unique< Target >(device, renderPass);
		const auto program = this->makeProgram("resized");

		auto oldPipeline = this->configuredPipeline("before resize");
		ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(*target->framebuffer, program, oldPipeline));
		// The program now shares ownership of the pipeline, so this reference has to be dropped
		// too before the release can be observed further down.
		program->setGraphicsPipeline(oldPipeline);
		ASSERT_TRUE(this->renderer().cacheProgram(programKey(7), program));

		// Taken once the old pipeline and its program are both cached. Entry 0 counts programs and
		// entry 1 pipelines.
		const auto sizes = this->renderer().cacheSizes();
		// Observes the pipeline's lifetime without prolonging it.
		const std::weak_ptr< Vulkan::GraphicsPipeline > oldPipelineWatch{oldPipeline};
		// Used only in the failure message, to show whether the driver handed out the same handle
		// again.
		const auto oldHandle = renderPass->handle();

		/* A resize: the target's framebuffer and render pass are destroyed and made again (the driver may reuse the handle). */
		target.reset();
		// The framebuffer went with the target just before, as it must not outlive its use of this
		// render pass.
		renderPass->destroyFromHardware();
		renderPass = makeRenderPass(device);
		target = std::make_unique< Target >(device, renderPass);

		const auto built = this->renderer().pipelinesBuilt();
		const auto hits = this->renderer().pipelineCacheHits();

		auto newPipeline = this->configuredPipeline("after resize");
		ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(*target->framebuffer, this->makeProgram("regenerated"), newPipeline));

		// Must hold even when the new render pass has the old handle value, so a key made of the
		// bare handle would not be enough.
		EXPECT_NE(newPipeline, oldPipeline) << "handle reused: " << (renderPass->handle() == oldHandle);
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built + 1);
		EXPECT_EQ(this->renderer().pipelineCacheHits(), hits);

		/* Nothing of the destroyed render pass stays: its pipeline and the program finalised for it are evicted. */
		EXPECT_EQ(this->renderer().findCachedProgram(programKey(7)), nullptr);
		// One pipeline was evicted and one was built, so the total is unchanged. The program count
		// drops by one because the regenerated program was never cached.
		EXPECT_EQ(this->renderer().cacheSizes()[1], sizes[1]);
		EXPECT_EQ(this->renderer().cacheSizes()[0], sizes[0] - 1);

		/* The evicted pipeline is released after the frames that may still use it. */
		program->setGraphicsPipeline(nullptr);
		oldPipeline.reset();
		EXPECT_FALSE(oldPipelineWatch.expired());

		// The bound is inclusive, which gives one tick more than the delay: a delay of 2 would
		// tick for frames 0, 1 and 2.
		for ( uint32_t frame = 0; frame <= this->renderer().deferredDestructor().frameDelay(); ++frame )
		{
			this->renderer().deferredDestructor().tick();
		}

		EXPECT_TRUE(oldPipelineWatch.expired());
	}

	TEST_F(RendererCachesTest, ACachedPipelineKeepsTheShaderModulesItsKeyNames)
	{
		const auto & device = this->renderer().device();
		const auto renderPass = makeRenderPass(device);
		const Target target{device, renderPass};
		std::vector< std::weak_ptr< Vulkan::ShaderModule > > watches;

		{
			// The scope ends the test's own reference to the pipeline, so that only the cache can
			// keep it alive, and the modules through it.
			auto pipeline = this->configuredPipeline("held");

			for ( const auto & module : m_modules )
			{
				// Weak pointers, since strong ones would keep the modules alive and prove nothing.
				watches.emplace_back(module);
			}

			ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(*target.framebuffer, this->makeProgram("held"), pipeline));
		}

		/* The generator's modules go: the cache's pipeline still holds them, so no new module can take their handles. */
		m_modules.clear();

		for ( const auto & watch : watches )
		{
			EXPECT_FALSE(watch.expired());
		}
	}

	TEST_F(RendererCachesTest, AFailedFinalisationCachesNothingAndAFramebufferWithoutRenderPassIsRefused)
	{
		const auto & device = this->renderer().device();
		const auto renderPass = makeRenderPass(device);
		const Target target{device, renderPass};
		const auto built = this->renderer().pipelinesBuilt();

		Tests::TraceCapture traces;

		/* No shader stage: the pipeline cannot be finalised. */
		auto incomplete = std::make_shared< Vulkan::GraphicsPipeline >(device, "incomplete");
		// A failed build returns false and does not move the counter.
		EXPECT_FALSE(this->renderer().finalizeGraphicsPipeline(*target.framebuffer, this->makeProgram("p"), incomplete));
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built);

		// A null pipeline is refused with false instead of being dereferenced.
		std::shared_ptr< Vulkan::GraphicsPipeline > none;
		EXPECT_FALSE(this->renderer().finalizeGraphicsPipeline(*target.framebuffer, this->makeProgram("p"), none));

		// The pipeline is complete this time, so the target without a framebuffer is the only
		// reason to refuse.
		Tests::FakeRenderTarget withoutFramebuffer;
		auto pipeline = this->configuredPipeline("no framebuffer");
		EXPECT_FALSE(this->renderer().finalizeGraphicsPipeline(withoutFramebuffer, this->makeProgram("p"), pipeline));
		EXPECT_TRUE(traces.anyContains("has no framebuffer to finalize a pipeline for !"));
	}

	TEST_F(RendererCachesTest, EqualDescriptionsShareOneSamplerWhateverTheirNames)
	{
		// The filler receives a structure that already holds the defaults and changes only what it
		// cares about.
		const auto linear = [] (Settings &, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
		};

		const auto first = this->renderer().getSampler("Texture1D", linear);
		const auto second = this->renderer().getSampler("Texture3D", linear);
		// An empty body keeps the defaults, which makes this sampler a way to read them back
		// below.
		const auto nearest = this->renderer().getSampler("ShadowMap", [] (Settings &, VkSamplerCreateInfo &) { });

		ASSERT_NE(first, nullptr);
		EXPECT_TRUE(first->isCreated());
		// The same object comes back although the names differ: the name is no part of what is
		// compared.
		EXPECT_EQ(second, first);
		ASSERT_NE(nearest, nullptr);
		EXPECT_NE(nearest, first);

		/* The defaults the filler starts from. */
		const auto & defaults = nearest->createInfo();
		EXPECT_EQ(defaults.magFilter, VK_FILTER_NEAREST);
		EXPECT_EQ(defaults.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
		EXPECT_EQ(defaults.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
		EXPECT_EQ(defaults.anisotropyEnable, VK_FALSE);
		EXPECT_EQ(defaults.maxAnisotropy, 1.0F);
		EXPECT_EQ(defaults.compareOp, VK_COMPARE_OP_ALWAYS);
		EXPECT_EQ(defaults.maxLod, 1000.0F);
		EXPECT_EQ(defaults.borderColor, VK_BORDER_COLOR_INT_OPAQUE_BLACK);
		EXPECT_EQ(defaults.pNext, nullptr);
	}

	TEST_F(RendererCachesTest, TheRequestedAnisotropyIsBoundedByTheDevice)
	{
		const auto & device = this->renderer().device();
		const bool feature = device->samplerAnisotropyEnabled();
		const float limit = device->physicalDevice()->properties().properties.limits.maxSamplerAnisotropy;

		struct Case
		{
			// What the filler asks for, then what the created sampler must report. The enabled
			// value applies only where the device has the feature.
			float requested;
			VkBool32 enabled;
			float obtained;
		};

		// A finite request is brought into the range from 1 to the device's limit: 0.5 becomes 1,
		// and 64 becomes 16 on a device limited to 16. Infinity and NaN turn anisotropy off
		// instead of being bounded. Without the feature, every row ends at 1 and disabled.
		const std::vector< Case > cases{
			{0.5F, feature, 1.0F},
			{64.0F, feature, feature ? std::min(64.0F, limit) : 1.0F},
			{std::numeric_limits< float >::infinity(), VK_FALSE, 1.0F},
			{std::numeric_limits< float >::quiet_NaN(), VK_FALSE, 1.0F}
		};

		for ( const auto & testCase : cases )
		{
			SCOPED_TRACE(testCase.requested);

			// The four cases can share a name, since samplers are told apart by their description.
			const auto sampler = this->renderer().getSampler("Anisotropic", [&testCase] (Settings &, VkSamplerCreateInfo & createInfo) {
				createInfo.anisotropyEnable = VK_TRUE;
				createInfo.maxAnisotropy = testCase.requested;
			});

			ASSERT_NE(sampler, nullptr);
			EXPECT_EQ(sampler->createInfo().anisotropyEnable, feature ? testCase.enabled : VK_FALSE);
			EXPECT_EQ(sampler->createInfo().maxAnisotropy, testCase.obtained);
		}
	}

	TEST_F(RendererCachesTest, AnEmptyFillerOrAnUnknownChainedStructureGivesNoSamplerAndNoException)
	{
		Tests::TraceCapture traces;
		// Entry 2 counts the samplers; it must be the same after both refusals.
		const auto samplers = this->renderer().cacheSizes()[2];

		EXPECT_EQ(this->renderer().getSampler("Empty", Renderer::SamplerFiller{}), nullptr);
		EXPECT_TRUE(traces.anyContains("The sampler 'Empty' was requested without a description filler: no sampler."));

		// Static, so the lambda below can take its address without a capture.
		static const VkSamplerYcbcrConversionInfo unknown{VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_INFO, nullptr, VK_NULL_HANDLE};

		EXPECT_EQ(this->renderer().getSampler("Chained", [] (Settings &, VkSamplerCreateInfo & createInfo) { createInfo.pNext = &unknown; }), nullptr);
		EXPECT_TRUE(traces.anyContains("The sampler 'Chained' chains a structure the sampler cache cannot compare: no sampler."));
		EXPECT_EQ(this->renderer().cacheSizes()[2], samplers);
	}

	TEST_F(RendererCachesTest, ThreadsAskingForTheSameObjectsGetOneOfEach)
	{
		constexpr size_t Threads{4};

		const auto & device = this->renderer().device();
		const auto renderPass = makeRenderPass(device);
		const Target target{device, renderPass};
		const auto program = this->makeProgram("raced");
		const auto built = this->renderer().pipelinesBuilt();

		std::vector< std::shared_ptr< Vulkan::Sampler > > samplers(Threads);
		std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > pipelines(Threads);
		std::vector< std::shared_ptr< Tessaline::Program > > programs(Threads);
		/* One byte per thread (a vector of bool packs them into shared words). */
		std::vector< char > stored(Threads, 0);

		// Pipelines and programs are prepared before the race, so that the threads compete only
		// inside the renderer.
		for ( size_t index = 0; index < Threads; ++index )
		{
			pipelines[index] = this->configuredPipeline("raced");
			programs[index] = this->makeProgram("candidate");
		}

		raceThreads(Threads, [&] (size_t index) {
			// The names differ from thread to thread and the descriptions do not, so a single
			// sampler must come out.
			samplers[index] = this->renderer().getSampler("Raced" + std::to_string(index), [] (Settings &, VkSamplerCreateInfo & createInfo) {
				createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			});
			// Each thread passes its own slot, which the call may replace with the shared
			// pipeline. No two threads write to the same element.
			EXPECT_TRUE(this->renderer().finalizeGraphicsPipeline(*target.framebuffer, program, pipelines[index]));
			stored[index] = this->renderer().cacheProgram(programKey(99), programs[index]) ? 1 : 0;
		});

		for ( size_t index = 1; index < Threads; ++index )
		{
			EXPECT_EQ(samplers[index], samplers[0]);
			EXPECT_EQ(pipelines[index], pipelines[0]);
		}

		// Needed beside the comparisons above, which would also pass if all the samplers were
		// null.
		EXPECT_NE(samplers[0], nullptr);
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built + 1);
		// Exactly one thread may store its program under the shared key; the others are refused.
		EXPECT_EQ(std::count(stored.begin(), stored.end(), 1), 1);

		// The position of the flag is the index of the winning thread, and so of the program that
		// must now be in the cache.
		const auto winner = std::find(stored.begin(), stored.end(), 1) - stored.begin();
		EXPECT_EQ(this->renderer().findCachedProgram(programKey(99)), programs[static_cast< size_t >(winner)]);
	}
}

namespace Ovl::Graphics
{
	TEST_F(RendererCachesTest, ThreadsFinalisingDifferentStatesAtOnceEachGetTheirOwnPipelineBuiltOnce)
	{
		/* Two threads per state: the states are built side by side, and the second asker of a state waits for the first. */
		constexpr uint32_t States{4};
		constexpr uint32_t Threads{States * 2};

		const auto & device = this->renderer().device();
		const auto renderPass = makeRenderPass(device);
		const Target target{device, renderPass};
		const auto program = this->makeProgram("side by side");
		const auto built = this->renderer().pipelinesBuilt();
		const auto hits = this->renderer().pipelineCacheHits();

		/* The viewport's size tells the states apart, and it reads back from each pipeline. */
		const auto configured = [this] (uint32_t state) {
			auto pipeline = this->configuredPipeline("state " + std::to_string(state));
			EXPECT_TRUE(pipeline->configureViewportState(TargetSize + state, TargetSize + state));

			return pipeline;
		};

		std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > pipelines(Threads);
		std::vector< char > finalized(Threads, 0);

		for ( uint32_t index = 0; index < Threads; ++index )
		{
			// With 4 states and 8 threads, threads 1 and 5 both ask for state 1, each with its own
			// pipeline object.
			pipelines[index] = configured(index % States);
		}

		raceThreads(Threads, [&] (size_t index) {
			finalized[index] = this->renderer().finalizeGraphicsPipeline(*target.framebuffer, program, pipelines[index]) ? 1 : 0;
		});

		EXPECT_EQ(std::count(finalized.begin(), finalized.end(), 1), static_cast< std::ptrdiff_t >(Threads));
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built + States);
		// Eight requests make 4 builds and 4 hits: a thread that waited for another's build counts
		// as a hit.
		EXPECT_EQ(this->renderer().pipelineCacheHits(), hits + (Threads - States));

		for ( uint32_t index = 0; index < Threads; ++index )
		{
			SCOPED_TRACE(::testing::Message() << "thread " << index);

			ASSERT_NE(pipelines[index], nullptr);
			EXPECT_TRUE(pipelines[index]->isCreated());
			// Thread 5 must end with the pipeline of thread 1. For the first four threads the
			// comparison is with themselves and holds trivially.
			EXPECT_EQ(pipelines[index], pipelines[index % States]);
		}

		for ( uint32_t state = 1; state < States; ++state )
		{
			// Guards against one pipeline being handed out for neighbouring states, which the
			// comparison within a state would not notice.
			EXPECT_NE(pipelines[state], pipelines[state - 1]) << "state " << state;
		}

		/* Asked again one by one, every state is the pipeline built side by side. */
		for ( uint32_t state = 0; state < States; ++state )
		{
			auto again = configured(state);
			ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(*target.framebuffer, program, again));
			EXPECT_EQ(again, pipelines[state]) << "state " << state;
		}

		// The second round was served from the cache alone.
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built + States);
	}

	TEST_F(RendererCachesTest, ThreadsWaitingForAStateWhoseBuildFailsTryItThemselvesAndNothingIsCached)
	{
		constexpr size_t Threads{4};

		const auto & device = this->renderer().device();
		const auto renderPass = makeRenderPass(device);
		const Target target{device, renderPass};
		const auto built = this->renderer().pipelinesBuilt();
		const auto sizes = this->renderer().cacheSizes();

		Tests::TraceCapture traces;

		/* No shader stage: one state, which no thread can build. */
		std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > pipelines(Threads);
		// Starts at 1, so that a thread which never wrote its result would not be mistaken for a
		// refused one.
		std::vector< char > finalized(Threads, 1);

		for ( auto & pipeline : pipelines )
		{
			// Separate objects in the same incomplete state, so the threads meet on one entry and
			// none of them can succeed.
			pipeline = std::make_shared< Vulkan::GraphicsPipeline >(device, "incomplete");
		}

		raceThreads(Threads, [&] (size_t index) {
			finalized[index] = this->renderer().finalizeGraphicsPipeline(*target.framebuffer, this->makeProgram("p"), pipelines[index]) ? 1 : 0;
		});

		// Every thread has to come back with false, including those that waited for another
		// thread's failed build.
		EXPECT_EQ(std::count(finalized.begin(), finalized.end(), 0), static_cast< std::ptrdiff_t >(Threads));
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built);
		// No pipeline entry may remain for the failed state.
		EXPECT_EQ(this->renderer().cacheSizes()[1], sizes[1]);

		/* The failures left nothing behind: a good state of the same render pass is built and cached. */
		auto good = this->configuredPipeline("good");
		// Would fail or hang if a failed build left the renderer's bookkeeping blocked.
		ASSERT_TRUE(this->renderer().finalizeGraphicsPipeline(*target.framebuffer, this->makeProgram("good"), good));
		EXPECT_TRUE(good->isCreated());
		EXPECT_EQ(this->renderer().pipelinesBuilt(), built + 1);
	}
}
