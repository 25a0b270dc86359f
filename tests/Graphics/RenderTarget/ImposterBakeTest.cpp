#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/RenderTarget/ImposterBake.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Image.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		using Colour = std::array< float, 4 >;

		// Equals Cells * CellSize, 8 * 64 = 512. An atlas is accepted only if its side matches the
		// target's, so the three values have to change together.
		constexpr uint32_t BakeSize{512};
		constexpr uint32_t Cells{8};
		// Also places the sampled texels: a cell's centre lies 32 texels from its edge.
		constexpr uint32_t CellSize{64};

		/* What the stand-in subject writes, as linear values: the albedo attachment stores them as sRGB. */
		constexpr Colour SubjectColour{0.9F, 0.1F, 0.1F, 1.0F};
		// Repeats the outNormal literal of the fragment shader; the two have to be edited
		// together.
		constexpr Colour SubjectNormal{0.5F, 0.25F, 1.0F, 1.0F};
		// Repeats the outAlbedo literal. The texels are compared with linear values, so the first
		// channel is expected near 0.2 * 255 = 51.
		constexpr Colour SubjectAlbedo{0.2F, 0.6F, 0.4F, 1.0F};

		/**
		 * @brief The stand-in subject: one flat square in the middle half of each cell of the grid, drawn into the bake's
		 * four colour attachments (colour, normals, material properties, albedo) through a pipeline made for its pass.
		 */
		class GridSubject final
		{
			public:

				// The bake must already be created, because the pipeline is built from its
				// framebuffer.
				GridSubject (Renderer & renderer, const ImposterBake & bake)
				{
					const auto & device = renderer.device();

					// The layout has no sets and no push constants, since the shaders carry all
					// their data as constants.
					m_layout = std::make_shared< Vulkan::PipelineLayout >(device, "grid-subject", Vulkan::PipelineLayout::SetLayouts{}, Vulkan::PipelineLayout::PushConstantRanges{});
					EXPECT_TRUE(m_layout->createOnHardware());

					const Vulkan::GraphicsPipeline::ShaderModules modules{
						Tests::makeShaderModule(device, Tests::ShaderStage::Vertex, VertexSource, VK_SHADER_STAGE_VERTEX_BIT),
						Tests::makeShaderModule(device, Tests::ShaderStage::Fragment, FragmentSource, VK_SHADER_STAGE_FRAGMENT_BIT)
					};

					// The squares are drawn at depth 0.5 and the pass clears depth to 1.0, so the
					// LESS test lets them through.
					m_pipeline = Tests::makeIndexedPipeline(device, modules, *bake.framebuffer(), m_layout, 4, VK_COMPARE_OP_LESS);
				}

				/** @brief Records the squares of every cell into the begun pass. */
				void
				draw (const ImposterBake & bake, const Vulkan::CommandBuffer & commandBuffer) const
				{
					// Has to be called between the start and the end of the bake's render pass.
					commandBuffer.bind(*m_pipeline);
					bake.setViewport(commandBuffer);
					// Six vertices make the two triangles of a square, and 8 * 8 = 64 instances
					// give one square per cell. Positions come from the vertex and instance
					// indices, so no vertex buffer is bound.
					commandBuffer.draw(6, Cells * Cells, 0, 0);
				}

			private:

				// Instance 9 falls in column 1, row 1: its centre is -1 + 3 / 8 = -0.625 and its
				// half side 0.5 / 8 = 0.0625, so it spans -0.6875 to -0.5625. On 512 texels that
				// is 80 to 112, the middle half of the cell from 64 to 128. The grid size is
				// written into this source, so it must follow Cells.
				static constexpr auto VertexSource{R"(#version 450
const float cells = 8.0;
void main ()
{
	const vec2 corners[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
	const vec2 cell = vec2(float(gl_InstanceIndex % 8), float(gl_InstanceIndex / 8));
	const vec2 centre = -1.0 + (2.0 * cell + 1.0) / cells;
	gl_Position = vec4(centre + corners[gl_VertexIndex] * (0.5 / cells), 0.5, 1.0);
}
)"};

				// The output locations follow the order of the bake's colour attachments. The
				// tests read back only the normals and the albedo, so a change to either literal
				// needs the same change in the matching constant.
				static constexpr auto FragmentSource{R"(#version 450
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outMaterial;
layout(location = 3) out vec4 outAlbedo;
void main ()
{
	outColor = vec4(0.9, 0.1, 0.1, 1.0);
	outNormal = vec4(0.5, 0.25, 1.0, 1.0);
	outMaterial = vec4(1.0, 0.0, 1.0, 1.0);
	outAlbedo = vec4(0.2, 0.6, 0.4, 1.0);
}
)"};

				// Declared before the pipeline made with it, so this reference is released after
				// the pipeline.
				std::shared_ptr< Vulkan::PipelineLayout > m_layout;
				std::unique_ptr< Vulkan::GraphicsPipeline > m_pipeline;
		};

		// Owns one bake target, the painter that submits its frames and the subject drawn into it.
		// The subject's pipeline depends on the bake's framebuffer, so it is made last and
		// released first.
		class ImposterBakeTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());

					m_painter = std::make_unique< Tests::TargetPainter >(this->renderer());
					m_bake = std::make_shared< ImposterBake >("Forest/ImposterBake", BakeSize);
					// Must succeed before the next line, which dereferences the bake's
					// framebuffer.
					ASSERT_TRUE(m_bake->createRenderTarget(this->renderer()));
					m_subject = std::make_unique< GridSubject >(this->renderer(), *m_bake);
				}

				void
				TearDown () override
				{
					// Vulkan forbids destroying objects that submitted commands still use, so the
					// device has to finish before anything is released.
					this->renderer().device()->waitIdle("ImposterBakeTest");
					m_subject.reset();

					// GoogleTest calls TearDown() even when SetUp() stopped early, in which case
					// the bake may not have been made.
					if ( m_bake != nullptr )
					{
						// The result is ignored because one test has already destroyed the target
						// by this point.
						static_cast< void >(m_bake->destroyRenderTarget());
					}

					// Releases what was held back for frames in flight, while the device still
					// exists; the wait above is what allows it.
					this->renderer().deferredDestructor().flush();
				}

				Renderer & renderer () noexcept { return m_harness.renderer(); }

				[[nodiscard]]
				std::shared_ptr< ImposterAtlas >
				makeAtlas (const std::string & name, uint32_t cells = Cells, uint32_t cellSize = CellSize)
				{
					// The defaults give a side of 8 * 64 = 512, which fits the fixture's bake. A
					// cell size of 128 gives 1024, which does not.
					auto atlas = std::make_shared< ImposterAtlas >(name, cells, cellSize, 1);
					EXPECT_TRUE(atlas->create(this->renderer()));

					return atlas;
				}

				/**
				 * @brief One frame of the target as the renderer records it: the pass with its five clears, the subject when
				 * the scene has it to draw, the scene-prepared flag, then the post-render step; waits for the GPU.
				 */
				void
				frame (bool subjectDrawn)
				{
					std::array< VkClearValue, ImposterBake::AttachmentCount > clears{};
					// The other clears stay at zero, transparent black for the colour attachments.
					// Depth left at zero would reject the squares, as 0.5 is not less than 0.
					clears[ImposterBake::Depth].depthStencil = {1.0F, 0};

					EXPECT_TRUE(m_painter->recordAndWait([&] (const Vulkan::CommandBuffer & commandBuffer) {
						commandBuffer.beginRenderPass(*m_bake->framebuffer(), m_bake->renderArea(), std::span< const VkClearValue >{clears});

						if ( subjectDrawn )
						{
							m_subject->draw(*m_bake, commandBuffer);
						}

						// The post-render step copies into the atlas, and Vulkan allows image
						// copies only outside a render pass, so the pass ends first.
						commandBuffer.endRenderPass();

						// Has to come before the post-render step, which uses it to decide whether
						// this frame counts for the front job.
						m_bake->setScenePrepared(subjectDrawn);
						m_bake->recordPostRenderCompute(commandBuffer);
					}));
				}

				// Declared first, so it is destroyed last, after the members that hold objects
				// made on its renderer.
				Tests::RendererHarness m_harness{{"--window-less"}};
				std::unique_ptr< Tests::TargetPainter > m_painter;
				std::shared_ptr< ImposterBake > m_bake;
				std::unique_ptr< GridSubject > m_subject;
				// Captures from the fixture's construction on, so a count covers the whole test
				// unless the test calls clear().
				Tests::TraceCapture m_traces;
		};

		/** @brief An RGBA8 texel of a square image of that side against linear values, within a few 8-bit steps. */
		void
		expectTexel (const std::vector< uint8_t > & texels, uint32_t side, uint32_t x, uint32_t y, const Colour & expected, const std::string & where)
		{
			// Rows are tightly packed with 4 bytes per texel: at x 32, y 32 on a side of 512 the
			// offset is (32 * 512 + 32) * 4 = 65664. The caller checks the size of the data
			// beforehand.
			const auto * texel = texels.data() + (static_cast< size_t >(y) * side + x) * 4;

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				// For an expected 0.25 the target value is 63.75, so stored bytes from 62 to 65
				// pass.
				EXPECT_NEAR(texel[channel], expected[channel] * 255.0F, 2.0F) << where << ", channel " << channel;
			}
		}
	}

	TEST_F(ImposterBakeTest, AJobIsBakedInTheThirdFrameItsSubjectIsDrawnAndEachCellHoldsTheSubject)
	{
		const auto subject = std::make_shared< const Tests::FakeRenderableInstance >();
		const auto atlas = this->makeAtlas("Tree");

		EXPECT_FALSE(m_bake->isReadyForRendering());
		ASSERT_TRUE(m_bake->enqueue(subject, atlas));
		EXPECT_TRUE(m_bake->isReadyForRendering());
		// The subject is isolated as soon as the job is queued, before any frame runs.
		EXPECT_EQ(m_bake->isolatedInstance(), subject.get());

		/* Frames in which the scene drew nothing into the target do not count. */
		for ( const bool drawn : {false, true, false, true, false} )
		{
			// Two of these five frames are drawn, so the job is one short when the loop ends. A
			// frame without a draw neither adds to the count nor resets it.
			this->frame(drawn);
			EXPECT_FALSE(atlas->baked());
			EXPECT_EQ(m_bake->pendingJobs(), 1U);
		}

		EXPECT_TRUE(m_bake->bakedAtlases().empty());

		// The third drawn frame: the atlas is copied and the job leaves the queue in the same
		// post-render step.
		this->frame(true);

		EXPECT_TRUE(atlas->baked());
		EXPECT_EQ(m_bake->pendingJobs(), 0U);
		EXPECT_EQ(m_bake->bakedAtlases(), std::vector< std::shared_ptr< ImposterAtlas > >{atlas});
		EXPECT_EQ(m_bake->isolatedInstance(), nullptr);
		EXPECT_FALSE(m_bake->isReadyForRendering());
		EXPECT_EQ(m_traces.count(Base::Severity::Info, ImposterBake::TracerTag, "Imposter atlas 'Tree' baked."), 1U);

		/* Idle afterwards: a frame changes nothing. */
		this->frame(true);
		EXPECT_EQ(m_bake->bakedAtlases().size(), 1U);

		/* Each cell's centre holds the subject, its corners the transparent clear. */
		const auto albedo = Tests::fetchTexels2D(this->renderer(), *m_painter, *atlas->albedoTexture(), 0);
		const auto normals = Tests::fetchTexels2D(this->renderer(), *m_painter, *atlas->normalTexture(), 0);
		// 512 * 512 * 4 = 1048576 bytes. Checked fatally because the texel reads below index the
		// data without bounds checks.
		ASSERT_EQ(albedo.size(), static_cast< size_t >(BakeSize) * BakeSize * 4);
		ASSERT_EQ(normals.size(), albedo.size());

		for ( uint32_t row = 0; row < Cells; ++row )
		{
			for ( uint32_t column = 0; column < Cells; ++column )
			{
				const auto where = "cell " + std::to_string(column) + ", " + std::to_string(row);
				// In column 1 the centre is 64 + 32 = 96, inside the square that spans 80 to 112.
				const auto centreX = column * CellSize + CellSize / 2;
				const auto centreY = row * CellSize + CellSize / 2;

				expectTexel(albedo, BakeSize, centreX, centreY, SubjectAlbedo, where);
				expectTexel(normals, BakeSize, centreX, centreY, SubjectNormal, where);
				// In column 1 this is texel 66, before the square starts at 80, so it must still
				// hold the clear value. It would fail if a square spilled out of its middle half.
				expectTexel(albedo, BakeSize, column * CellSize + 2, row * CellSize + 2, {0.0F, 0.0F, 0.0F, 0.0F}, where + " corner");
			}
		}
	}

	TEST_F(ImposterBakeTest, BadJobsAreRefusedAndLeaveTheQueueUnchanged)
	{
		const auto subject = std::make_shared< const Tests::FakeRenderableInstance >();
		// Has the right size but create() is never called on it, so only its missing images can
		// cause the refusal.
		const auto notCreated = std::make_shared< ImposterAtlas >("Pending", Cells, CellSize, 1);
		const auto tooWide = this->makeAtlas("Wide", Cells, 128);
		// One message serves every reason for refusal, so all four cases expect the same text.
		const auto refusal = "The imposter bake '" + m_bake->id() + "' refuses a job: no subject, or an atlas that is not created or not 512 px !";

		struct Case
		{
			const char * name;
			std::shared_ptr< const RenderableInstance::Abstract > subject;
			std::shared_ptr< ImposterAtlas > atlas;
		};

		for ( const auto & [name, jobSubject, atlas] : {
			Case{"no subject", nullptr, this->makeAtlas("Fine")},
			Case{"no atlas", subject, nullptr},
			Case{"an atlas not created", subject, notCreated},
			Case{"an atlas of 1024 px", subject, tooWide},
		} )
		{
			SCOPED_TRACE(name);
			// Drops the previous case's message, which has the same text and would push the count
			// above 1.
			m_traces.clear();

			EXPECT_FALSE(m_bake->enqueue(jobSubject, atlas));
			EXPECT_EQ(m_traces.count(Base::Severity::Error, ImposterBake::TracerTag, refusal), 1U);
			EXPECT_EQ(m_bake->pendingJobs(), 0U);
			EXPECT_EQ(m_bake->isolatedInstance(), nullptr);
			EXPECT_FALSE(m_bake->isReadyForRendering());
		}

		/* The same 1024-pixel atlas fits a target of its side. */
		const auto wide = std::make_shared< ImposterBake >("Wide/ImposterBake", 1024);
		// Shows that the fourth case was refused for its size alone. This bake is never created:
		// queuing a job does not need the target's GPU objects.
		EXPECT_TRUE(wide->enqueue(subject, tooWide));
		EXPECT_EQ(wide->pendingJobs(), 1U);
	}

	TEST_F(ImposterBakeTest, JobsAreServedInOrderAndTheBakedListSkipsDestroyedAtlases)
	{
		const auto first = std::make_shared< const Tests::FakeRenderableInstance >();
		const auto second = std::make_shared< const Tests::FakeRenderableInstance >();
		auto firstAtlas = this->makeAtlas("First");
		const auto secondAtlas = this->makeAtlas("Second");

		ASSERT_TRUE(m_bake->enqueue(first, firstAtlas));
		ASSERT_TRUE(m_bake->enqueue(second, secondAtlas));
		EXPECT_EQ(m_bake->pendingJobs(), 2U);
		EXPECT_EQ(m_bake->isolatedInstance(), first.get());

		for ( int frame = 0; frame < 3; ++frame )
		{
			// The loop counter hides the method of the same name, so the call needs the explicit
			// this.
			this->frame(true);
		}

		EXPECT_TRUE(firstAtlas->baked());
		// The frame count starts again for each job: the three frames that baked the first atlas
		// bring the second no closer.
		EXPECT_FALSE(secondAtlas->baked());
		EXPECT_EQ(m_bake->isolatedInstance(), second.get());
		EXPECT_TRUE(m_bake->isReadyForRendering());

		for ( int frame = 0; frame < 3; ++frame )
		{
			this->frame(true);
		}

		EXPECT_TRUE(secondAtlas->baked());
		EXPECT_EQ(m_bake->isolatedInstance(), nullptr);
		EXPECT_FALSE(m_bake->isReadyForRendering());
		EXPECT_EQ(m_bake->bakedAtlases(), (std::vector< std::shared_ptr< ImposterAtlas > >{firstAtlas, secondAtlas}));

		/* The deferred destructor held the first atlas for the frames in flight; once it lets go, the list skips it. */
		const std::weak_ptr< ImposterAtlas > watch{firstAtlas};
		// Drops the test's own reference. The bake's list must not keep the atlas alive, or it
		// could not expire below.
		firstAtlas.reset();
		// The flush releases the images at once, so the GPU must be done with them.
		this->renderer().device()->waitIdle("ImposterBakeTest");
		this->renderer().deferredDestructor().flush();
		// Proves that no owner is left, so the shorter list below comes from skipping an expired
		// entry.
		EXPECT_TRUE(watch.expired());
		EXPECT_EQ(m_bake->bakedAtlases(), std::vector< std::shared_ptr< ImposterAtlas > >{secondAtlas});
	}

	TEST_F(ImposterBakeTest, AGoneSubjectOrAFailedCopyDropsTheJobWithoutListingTheAtlas)
	{
		/* A subject destroyed after queuing: dropped at the next post-render step, and the next job moves up. */
		auto gone = std::make_shared< const Tests::FakeRenderableInstance >();
		const auto next = std::make_shared< const Tests::FakeRenderableInstance >();
		const auto goneAtlas = this->makeAtlas("Gone");
		const auto brokenAtlas = this->makeAtlas("Broken");

		ASSERT_TRUE(m_bake->enqueue(gone, goneAtlas));
		// The atlas is still intact here, so the job is accepted; it is damaged only after
		// queuing.
		ASSERT_TRUE(m_bake->enqueue(next, brokenAtlas));
		// The queue does not keep the subject alive, so this ends its life while its job is still
		// waiting.
		gone.reset();

		// Even a frame without a draw is enough to drop the job: the lost subject is noticed
		// without waiting for three drawn frames.
		this->frame(false);
		EXPECT_EQ(m_traces.count(Base::Severity::Warning, ImposterBake::TracerTag, "The subject of the imposter atlas 'Gone' is gone before its bake: job dropped."), 1U);
		EXPECT_FALSE(goneAtlas->baked());
		EXPECT_EQ(m_bake->pendingJobs(), 1U);
		EXPECT_EQ(m_bake->isolatedInstance(), next.get());

		/* An atlas that lost its images after queuing: the copy is refused, the atlas is not listed, the job goes. */
		brokenAtlas->albedoTexture()->image()->destroyFromHardware();
		ASSERT_FALSE(brokenAtlas->isCreated());

		// The job still uses its three drawn frames, since the failure only appears when the copy
		// is attempted.
		for ( int frame = 0; frame < 3; ++frame )
		{
			this->frame(true);
		}

		EXPECT_FALSE(brokenAtlas->baked());
		EXPECT_TRUE(m_bake->bakedAtlases().empty());
		EXPECT_EQ(m_bake->pendingJobs(), 0U);
		EXPECT_FALSE(m_bake->isReadyForRendering());
		// Exactly one error: the failed job is dropped, not tried again in a later frame.
		EXPECT_EQ(m_traces.count(Base::Severity::Error, ImposterBake::TracerTag, "Unable to bake the imposter atlas 'Broken' in '" + m_bake->id() + "': job dropped !"), 1U);
		EXPECT_EQ(m_traces.count(Base::Severity::Info, ImposterBake::TracerTag, "Imposter atlas 'Broken' baked."), 0U);
	}

	TEST_F(ImposterBakeTest, JobsQueuedFromAnotherThreadWhileFramesRunAreAllBakedInTheirOrder)
	{
		constexpr size_t JobCount{4};

		std::vector< std::shared_ptr< const RenderableInstance::Abstract > > subjects;
		std::vector< std::shared_ptr< ImposterAtlas > > atlases;

		for ( size_t index = 0; index < JobCount; ++index )
		{
			// Both vectors are filled before the thread starts and never change afterwards, so the
			// two threads can read them without a lock.
			subjects.emplace_back(std::make_shared< const Tests::FakeRenderableInstance >());
			atlases.emplace_back(this->makeAtlas("Atlas" + std::to_string(index)));
		}

		std::atomic_bool queued{false};

		std::thread producer{[&] {
			for ( size_t index = 0; index < JobCount; ++index )
			{
				EXPECT_TRUE(m_bake->enqueue(subjects[index], atlases[index]));
				// Spreads the jobs out so that some can arrive while frames are being recorded.
				std::this_thread::sleep_for(std::chrono::milliseconds{5});
			}

			// Set only after the last job is queued. It keeps the loop below running when the
			// queue empties between two jobs.
			queued.store(true);
		}};

		/* The rendering side draws the target while it is ready, as the renderer does; bounded in frames and time. */
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
		size_t frames = 0;

		// The flag is read before the ready state: once it is true every job has been queued, so a
		// target that is not ready then has nothing left to do. The frame limit is 4 * 3 + 50 =
		// 62, which stops the loop if a job never finishes.
		while ( (!queued.load() || m_bake->isReadyForRendering()) && frames < JobCount * 3 + 50 && std::chrono::steady_clock::now() < deadline )
		{
			if ( m_bake->isReadyForRendering() )
			{
				/* The isolated instance is always the front job's subject, one of those queued. */
				EXPECT_TRUE(std::ranges::any_of(subjects, [&] (const auto & subject) { return subject.get() == m_bake->isolatedInstance(); }));
				this->frame(true);
				++frames;
			}
			else
			{
				std::this_thread::sleep_for(std::chrono::milliseconds{1});
			}
		}

		// Joined before the final checks, so no job can still be on its way; destroying a joinable
		// std::thread would end the program.
		producer.join();

		// Four jobs at three frames each make 12, so no drawn frame was lost or counted twice
		// while the other thread was queuing.
		EXPECT_EQ(frames, JobCount * 3);
		EXPECT_EQ(m_bake->pendingJobs(), 0U);
		EXPECT_EQ(m_bake->bakedAtlases(), atlases);
	}

	TEST_F(ImposterBakeTest, DestroyingTheTargetDropsPendingJobsAndKeepsTheBakedList)
	{
		const auto subject = std::make_shared< const Tests::FakeRenderableInstance >();
		const auto baked = this->makeAtlas("Baked");
		const auto pending = this->makeAtlas("Pending");

		ASSERT_TRUE(m_bake->enqueue(subject, baked));
		// The same subject may wait in several jobs. Three frames finish only the first, which
		// leaves this one pending at the destruction.
		ASSERT_TRUE(m_bake->enqueue(subject, pending));

		for ( int frame = 0; frame < 3; ++frame )
		{
			this->frame(true);
		}

		this->renderer().device()->waitIdle("ImposterBakeTest");
		// TearDown() destroys the target again, so a second destruction has to be harmless to the
		// fixture.
		ASSERT_TRUE(m_bake->destroyRenderTarget());

		EXPECT_EQ(m_bake->pendingJobs(), 0U);
		EXPECT_FALSE(m_bake->isReadyForRendering());
		EXPECT_EQ(m_bake->isolatedInstance(), nullptr);
		// The baked list outlives the target's GPU objects, so finished atlases can still be found
		// through it.
		EXPECT_EQ(m_bake->bakedAtlases(), std::vector< std::shared_ptr< ImposterAtlas > >{baked});
		EXPECT_FALSE(pending->baked());
	}

	TEST_F(ImposterBakeTest, TheTargetIsAnOrthographicSquareThatIsNeitherSampledNorCaptured)
	{
		EXPECT_EQ(m_bake->videoType(), 2);
		EXPECT_EQ(m_bake->renderTargetType(), RenderTargetType::Texture);
		EXPECT_TRUE(m_bake->isOrthographicProjection());
		EXPECT_TRUE(m_bake->isSyncPrimitiveEnabled());
		EXPECT_TRUE(m_bake->isRenderedEveryFrame());
		EXPECT_FALSE(m_bake->isRefreshedWhenContentArrives());
		EXPECT_TRUE(m_bake->useClearColor());
		EXPECT_FLOAT_EQ(m_bake->clearColor().alpha(), 0.0F);
		EXPECT_FLOAT_EQ(m_bake->aspectRatio(), 1.0F);

		m_bake->setViewDistance(100.0F);
		EXPECT_FLOAT_EQ(m_bake->viewDistance(), 100.0F);
		// Setting the view distance moves only the far limit; the near plane stays at its
		// constant.
		EXPECT_FLOAT_EQ(m_bake->viewMatrices().nearPlane(), ImposterBake::NearDistance);

		/* Whatever the source announces, the projection stays orthographic. */
		m_bake->updateVideoDeviceProperties(0.5F, 40.0F, false);
		// The update above passes false for the orthographic flag. That flag is ignored, while its
		// two distances, 0.5 and 40, are taken.
		EXPECT_TRUE(m_bake->isOrthographicProjection());
		EXPECT_FLOAT_EQ(m_bake->viewMatrices().nearPlane(), 0.5F);
		EXPECT_FLOAT_EQ(m_bake->viewDistance(), 40.0F);

		const Base::Math::CartesianFrame< float > camera{{0.0F, 2.0F, 10.0F}};
		m_bake->configureCamera(camera, 25.0F);
		EXPECT_FLOAT_EQ(m_bake->viewDistance(), 25.0F);
		// Configuring the camera puts the near plane back to the constant, replacing the 0.5 set
		// by the update.
		EXPECT_FLOAT_EQ(m_bake->viewMatrices().nearPlane(), ImposterBake::NearDistance);
		EXPECT_EQ(m_bake->getWorldCoordinates().position(), camera.position());
		// The position must reach both the target's own frame and the view matrices.
		EXPECT_EQ(m_bake->viewMatrices().position(), camera.position());

		/* Even while ready, the target itself is neither sampled nor read back. */
		ASSERT_TRUE(m_bake->enqueue(std::make_shared< const Tests::FakeRenderableInstance >(), this->makeAtlas("Any")));
		// The subject was a temporary and is already gone, yet the job stays queued until a
		// post-render step notices. Being ready rules out idleness as the reason for the refusals
		// below.
		ASSERT_TRUE(m_bake->isReadyForRendering());

		const auto set = Tests::makeSamplerSet(this->renderer());
		EXPECT_FALSE(m_bake->writeCombinedImageSampler(*set, 0));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, ImposterBake::TracerTag, "The imposter bake '" + m_bake->id() + "' is not a texture: sample its atlases !"), 1U);

		Abstract::CapturePixmaps pixmaps;
		// The capture is refused by the target itself; the message points the caller to the atlas,
		// which holds the baked result.
		EXPECT_FALSE(m_bake->capture(this->renderer().transferManager(), 0, true, false, false, pixmaps));
		EXPECT_EQ(m_traces.count(Base::Severity::Error, ImposterBake::TracerTag, "The imposter bake '" + m_bake->id() + "' cannot be captured: write its atlas (ImposterAtlas::writeAlbedo()) !"), 1U);
	}
}
