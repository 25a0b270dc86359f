/*
 * Checks what the render target base class does by itself: creating and destroying its parts,
 * keeping the list of instances excluded from rendering, answering for layers, and sharing one
 * descriptor set layout. ScriptedTarget fills in the base's hooks and shares a single call list
 * with the view matrices it owns, so steps taken on both objects can be compared as one ordered
 * sequence. The recording view matrices still forward to real ones, which lets a test see which
 * uniform buffers exist after each step. The fixture starts a renderer before each test body, and
 * the targets are created on it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderTarget/Texture.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RenderTargetTesting.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Sync/Semaphore.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		using Calls = std::vector< std::string >;

		/* Real 2D view matrices that write down when they are created and destroyed. */
		class RecordingViewMatrices final : public ViewMatricesInterface
		{
			public:

				// Keeps a reference to the caller's list, so that list has to outlive this object.
				explicit RecordingViewMatrices (Calls & calls) noexcept : m_calls{calls} { }

				// Queries and updates go straight to the real matrices without being written down;
				// only create() and destroy() add entries, which keeps the expected lists down to
				// lifecycle steps.
				[[nodiscard]] const Matrix4 & projectionMatrix () const noexcept override { return m_real.projectionMatrix(); }
				[[nodiscard]] const Matrix4 & projectionMatrix (uint32_t readStateIndex) const noexcept override { return m_real.projectionMatrix(readStateIndex); }
				[[nodiscard]] const Matrix4 & viewMatrix (bool infinity, size_t index) const noexcept override { return m_real.viewMatrix(infinity, index); }
				[[nodiscard]] const Matrix4 & viewMatrix (uint32_t readStateIndex, bool infinity, size_t index) const noexcept override { return m_real.viewMatrix(readStateIndex, infinity, index); }
				[[nodiscard]] const Vector3 & position () const noexcept override { return m_real.position(); }
				[[nodiscard]] const Vector3 & position (uint32_t readStateIndex) const noexcept override { return m_real.position(readStateIndex); }
				[[nodiscard]] const Frustum & frustum (size_t index) const noexcept override { return m_real.frustum(index); }
				[[nodiscard]] const Frustum & frustum (uint32_t readStateIndex, size_t index) const noexcept override { return m_real.frustum(readStateIndex, index); }
				[[nodiscard]] float getAspectRatio () const noexcept override { return m_real.getAspectRatio(); }
				[[nodiscard]] float fieldOfView () const noexcept override { return m_real.fieldOfView(); }
				[[nodiscard]] float nearPlane () const noexcept override { return m_real.nearPlane(); }
				[[nodiscard]] float farPlane () const noexcept override { return m_real.farPlane(); }
				[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet () const noexcept override { return m_real.descriptorSet(); }
				void updatePerspectiveViewProperties (float width, float height, float fov, float farDistance) noexcept override { m_real.updatePerspectiveViewProperties(width, height, fov, farDistance); }
				void updateOrthographicViewProperties (float width, float height, float nearDistance, float farDistance) noexcept override { m_real.updateOrthographicViewProperties(width, height, nearDistance, farDistance); }
				void updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept override { m_real.updateViewCoordinates(frame, velocity); }
				void updateAmbientLightProperties (const Vector3 & color, float intensity, float luminance, float weight) noexcept override { m_real.updateAmbientLightProperties(color, intensity, luminance, weight); }
				void publishStateForRendering (uint32_t writeStateIndex) noexcept override { m_real.publishStateForRendering(writeStateIndex); }
				bool updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept override { return m_real.updateVideoMemory(readStateIndex, frameIndex); }
				void setPreExposure (float value) noexcept override { m_real.setPreExposure(value); }
				[[nodiscard]] float preExposure () const noexcept override { return m_real.preExposure(); }

				bool
				create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & name, uint32_t frameRegionCount) noexcept override
				{
					// Written before forwarding, so the attempt is listed whatever the real
					// creation returns. The count is part of the entry: three regions give "create
					// 3".
					m_calls.push_back("create " + std::to_string(frameRegionCount));

					return m_real.create(layoutManager, descriptorPool, name, frameRegionCount);
				}

				void
				destroy () noexcept override
				{
					// The entry comes first, then the real teardown, which the tests confirm by
					// finding no uniform buffer afterwards.
					m_calls.emplace_back("destroy view matrices");
					m_real.destroy();
				}

				// Exposes the concrete type because the tests call uniformBufferObject() on it,
				// which this wrapper does not forward.
				[[nodiscard]] const ViewMatrices2DUBO & real () const noexcept { return m_real; }

			private:

				Calls & m_calls;
				ViewMatrices2DUBO m_real;
		};

		/* A target whose region count, creation result and sync primitive the test chooses, and which writes down its steps. */
		class ScriptedTarget final : public Abstract
		{
			public:

				// The sync primitive choice goes to the base, while the region count and the
				// creation result are kept here and handed back when the base calls
				// frameRegionCount() and onCreate().
				ScriptedTarget (bool syncPrimitive, uint32_t regionCount, bool createSucceeds) noexcept
					: Abstract{"Scripted", FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, VkExtent3D{32, 16, 1}, RenderTargetType::View, Scenes::AVConsole::ConnexionType::Both, false, syncPrimitive},
					m_regionCount{regionCount}, m_createSucceeds{createSucceeds}
				{

				}

				// Ignores the renderer, so a test can report any count, 0 included.
				[[nodiscard]] uint32_t frameRegionCount (const Renderer & /*renderer*/) const noexcept override { return m_regionCount; }
				void setViewDistance (float /*distance*/) noexcept override { }
				[[nodiscard]] float viewDistance () const noexcept override { return 1.0F; }
				void updateViewRangesProperties (float /*fovOrNear*/, float /*distanceOrFar*/) noexcept override { }
				[[nodiscard]] float aspectRatio () const noexcept override { return this->planarAspectRatio(); }
				[[nodiscard]] bool isCubemap () const noexcept override { return false; }
				// No test records a pass into this target, so it can do without a framebuffer;
				// createRenderPass() returns null for the same reason.
				[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return nullptr; }
				[[nodiscard]] const ViewMatricesInterface & viewMatrices () const noexcept override { return m_viewMatrices; }
				[[nodiscard]] ViewMatricesInterface & viewMatrices () noexcept override { return m_viewMatrices; }
				[[nodiscard]] bool isReadyForRendering () const noexcept override { return true; }
				[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & /*descriptorSet*/, uint32_t /*binding*/) const noexcept override { return false; }
				[[nodiscard]] bool capture (Vulkan::TransferManager & /*transferManager*/, uint32_t /*layerIndex*/, bool /*keepAlpha*/, bool /*withDepth*/, bool /*withStencil*/, CapturePixmaps & /*result*/) const noexcept override { return false; }
				[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return {}; }
				void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & /*frame*/, const Base::Math::Vector< 3, float > & /*velocity*/) noexcept override { }

				[[nodiscard]] const Calls & calls () const noexcept { return m_calls; }
				[[nodiscard]] const RecordingViewMatrices & recordingViewMatrices () const noexcept { return m_viewMatrices; }

			protected:

				[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & /*renderer*/) const noexcept override { return nullptr; }

				bool
				onCreate (Renderer & /*renderer*/) noexcept override
				{
					// Listed before the scripted result is returned, so a failing creation shows
					// this step too.
					m_calls.emplace_back("onCreate");

					return m_createSucceeds;
				}

				// Goes into the same list as the view matrices' entries, which is what makes the
				// teardown order between the two visible.
				void onDestroy () noexcept override { m_calls.emplace_back("onDestroy"); }

			private:

				// Declared before m_viewMatrices, which refers to it: members are destroyed in
				// reverse order, so the list exists for as long as the object writing to it.
				Calls m_calls;
				RecordingViewMatrices m_viewMatrices{m_calls};
				uint32_t m_regionCount;
				bool m_createSucceeds;
		};

		class RenderTargetBaseTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					// A fatal failure here makes GoogleTest skip the test body, so the tests can
					// use the renderer without checking it again.
					ASSERT_TRUE(m_harness.start());
				}

				// GoogleTest builds a new fixture for each test, so no renderer state passes from
				// one test to the next.
				Tests::RendererHarness m_harness{{"--window-less"}};
		};
	}

	TEST_F(RenderTargetBaseTest, CreationMakesTheSemaphoreOnlyWhenAskedAndViewDataForAtLeastOneRegion)
	{
		struct Case
		{
			bool syncPrimitive;
			uint32_t regionCount;
			uint32_t expectedRegions;
		};

		// A target that reports 0 regions must still get view data for 1, while 3 stays 3. The two
		// cases also switch the sync primitive on and off.
		for ( const auto & [syncPrimitive, regionCount, expectedRegions] : {Case{true, 0, 1}, Case{false, 3, 3}} )
		{
			SCOPED_TRACE(::testing::Message() << "regions " << regionCount);

			ScriptedTarget target{syncPrimitive, regionCount, true};

			ASSERT_TRUE(target.createRenderTarget(m_harness.renderer()));

			// The target's own creation must come before its view data; swapping the two steps in
			// the base would break this comparison.
			EXPECT_EQ(target.calls(), (Calls{"onCreate", "create " + std::to_string(expectedRegions)}));
			// Regions are indexed from 0, so with 3 expected, index 2 has a buffer and index 3 has
			// none. The pair of checks pins the exact count.
			EXPECT_NE(target.recordingViewMatrices().real().uniformBufferObject(expectedRegions - 1), nullptr);
			EXPECT_EQ(target.recordingViewMatrices().real().uniformBufferObject(expectedRegions), nullptr);
			EXPECT_TRUE(target.isRefreshRequested());
			// One comparison covers both cases: a semaphore when asked for, null otherwise.
			EXPECT_EQ(target.semaphore() != nullptr, syncPrimitive);

			if ( syncPrimitive )
			{
				EXPECT_TRUE(target.semaphore()->isCreated());
			}

			EXPECT_TRUE(target.destroyRenderTarget());
			EXPECT_EQ(target.semaphore(), nullptr);
			// Region 0 had a buffer in both cases, so null here shows that the destruction reached
			// the real view matrices.
			EXPECT_EQ(target.recordingViewMatrices().real().uniformBufferObject(0), nullptr);
			/* The flags survive a destruction. */
			EXPECT_TRUE(target.isRefreshRequested());
		}
	}

	TEST_F(RenderTargetBaseTest, AFailedCreationDestroysTheViewMatricesThenTheTargetAndReleasesTheSemaphore)
	{
		Tests::TraceCapture traces;
		// The region count of 2 never appears in the list: onCreate() fails first, so the view
		// matrices are never created.
		ScriptedTarget target{true, 2, false};

		EXPECT_FALSE(target.createRenderTarget(m_harness.renderer()));

		// The view matrices are destroyed although they were never created, so their destroy() has
		// to cope with that state.
		EXPECT_EQ(target.calls(), (Calls{"onCreate", "destroy view matrices", "onDestroy"}));
		EXPECT_EQ(target.semaphore(), nullptr);
		// Unlike a successful creation, a failed one leaves no refresh request behind.
		EXPECT_FALSE(target.isRefreshRequested());
		EXPECT_EQ(traces.count(Base::Severity::Error, "RenderTarget", "Unable to create a complete render target! Destroying it..."), 1U);
	}

	TEST_F(RenderTargetBaseTest, ExclusionsRefuseNullAndLateEntriesAndPurgeExpiredOnesOnlyWhenAccepting)
	{
		// The target is never created in this test: the exclusion list works without any GPU
		// object.
		ScriptedTarget target{false, 1, true};
		auto kept = std::make_shared< const Tests::FakeRenderableInstance >();
		auto dropped = std::make_shared< const Tests::FakeRenderableInstance >();
		// Kept to look the entry up once its instance is gone; the test itself never dereferences
		// it.
		const auto * droppedAddress = dropped.get();

		{
			Tests::TraceCapture traces;

			EXPECT_FALSE(target.excludeFromRendering(nullptr));
			EXPECT_EQ(traces.count(Base::Severity::Error, "RenderTarget", "The render target '" + target.id() + "' cannot exclude a null renderable instance !"), 1U);
		}

		// Listed first on purpose, so that purging it later has to move the surviving entry to the
		// front.
		EXPECT_TRUE(target.excludeFromRendering(dropped));
		EXPECT_TRUE(target.excludeFromRendering(kept));
		EXPECT_TRUE(target.isExcluded(kept.get()));
		EXPECT_TRUE(target.isExcluded(droppedAddress));

		/* An expired entry no longer excludes, but stays listed until the next accepted exclusion. */
		dropped.reset();
		EXPECT_FALSE(target.isExcluded(droppedAddress));
		EXPECT_EQ(target.exclusions().size(), 2U);

		auto third = std::make_shared< const Tests::FakeRenderableInstance >();
		EXPECT_TRUE(target.excludeFromRendering(third));
		// The list goes from dropped, kept to kept, third: one entry purged, one added, so the
		// size alone would not reveal the purge. The assertion also guards the indexing below.
		ASSERT_EQ(target.exclusions().size(), 2U);
		EXPECT_EQ(target.exclusions()[0].address, kept.get());
		EXPECT_EQ(target.exclusions()[1].address, third.get());

		/* Once rendered, the list is closed: even an instance already listed is refused, and nothing is purged. */
		third.reset();
		// Closes the list without drawing a frame. The instance reset just before leaves an
		// expired entry for the refused call to find.
		target.markRendered();

		Tests::TraceCapture traces;

		EXPECT_FALSE(target.excludeFromRendering(kept));
		// The two entries are the live one and the expired one; a purge during the refused call
		// would leave 1.
		EXPECT_EQ(target.exclusions().size(), 2U);
		EXPECT_EQ(traces.count(Base::Severity::Error, "RenderTarget", "The render target '" + target.id() + "' has already rendered: an exclusion is refused (the render thread reads the list without a lock)."), 1U);
	}

	TEST_F(RenderTargetBaseTest, TheLayerFramebufferIsTheFramebufferForEveryIndex)
	{
		/* A render-to-texture target keeps the base's answer. */
		const auto target = std::make_shared< Texture2D >("Mirror", 16, 16, 4, 100.0F, false);
		ASSERT_TRUE(target->createRenderTarget(m_harness.renderer()));
		// Without this check, the comparisons below would also pass with null on both sides.
		ASSERT_NE(target->framebuffer(), nullptr);

		// The last value is the largest uint32_t, so the answer must not depend on any range of
		// the index.
		for ( const uint32_t index : {0U, 1U, 7U, 0xFFFFFFFFU} )
		{
			EXPECT_EQ(target->layerFramebuffer(index), target->framebuffer()) << index;
		}

		EXPECT_EQ(target->layerPassCount(), 1U);
	}

	TEST_F(RenderTargetBaseTest, TheViewDataLayoutIsMadeOnceAndSharedByName)
	{
		auto & layoutManager = m_harness.renderer().layoutManager();

		const auto first = Abstract::getDescriptorSetLayout(layoutManager);
		const auto second = Abstract::getDescriptorSetLayout(layoutManager);

		// Two failed calls would both give null and compare equal, so null is ruled out first.
		ASSERT_NE(first, nullptr);
		// Shared pointers compare by address, so this proves one shared object and not two equal
		// layouts.
		EXPECT_EQ(first, second);
		EXPECT_EQ(layoutManager.getDescriptorSetLayout("RenderTargets"), first);
	}
}
