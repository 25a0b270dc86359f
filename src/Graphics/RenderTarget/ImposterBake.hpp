#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"

namespace Ovl::Vulkan
{
	class DeferredDestructor;
}

namespace Ovl::Graphics
{
	class ImposterAtlas;
}

namespace Ovl::Graphics::RenderTarget
{
	/**
	 * @brief Renders one instance alone, offscreen, into the attachments the scene pass writes (colour, normals, material
	 * properties, albedo, depth), then copies the albedo and normals into an imposter atlas. A queue of bake jobs served
	 * one at a time, in the order they were queued: each job is baked in the third frame in which its subject was actually
	 * drawn (two frames to settle, then the copy), and its atlas is listed as baked when the copy was recorded.
	 * @note The renderer draws the target like a render-to-texture target while isReadyForRendering() answers true, with
	 * only isolatedInstance(), sets scenePrepared, ends the pass and calls recordPostRenderCompute() in the same command
	 * buffer. Threads: enqueue(), pendingJobs() and bakedAtlases() may run on any thread; recordPostRenderCompute() and
	 * the creation run on the rendering thread. The job queue and the list of baked atlases are guarded by one mutex;
	 * whether there are jobs and the isolated instance are atomics, read by the rendering thread without the mutex.
	 */
	class ImposterBake final : public Abstract
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"ImposterBake"};

			/** @brief The renders a queued job lets pass before its bake. */
			static constexpr int32_t WarmUpFrames{2};

			/** @brief The near distance of the bake camera. */
			static constexpr float NearDistance{0.01F};

			/** @brief The attachments, in attachment order (the scene target's colours without velocity and reactive, then depth). */
			enum Attachment : uint32_t
			{
				Color = 0,
				Normals = 1,
				MaterialProperties = 2,
				Albedo = 3,
				Depth = 4,
				AttachmentCount = 5
			};

			/** @brief One bake: the instance drawn and the atlas filled. */
			struct Job
			{
				std::weak_ptr< const RenderableInstance::Abstract > subject;
				const RenderableInstance::Abstract * subjectPointer{nullptr};
				/** @brief Held until the job is retired (then handed to the deferred destructor). */
				std::shared_ptr< ImposterAtlas > atlas;
				int32_t warmUpFrames{WarmUpFrames};
			};

			/** @brief A square target of size x size; the scene names its bake target after itself with "/ImposterBake". */
			ImposterBake (const std::string & name, uint32_t size) noexcept;

			ImposterBake (const ImposterBake & copy) = delete;
			ImposterBake (ImposterBake && other) = delete;
			ImposterBake & operator= (const ImposterBake & copy) = delete;
			ImposterBake & operator= (ImposterBake && other) = delete;

			/** @brief Releases the members; the owner calls destroyRenderTarget() first. */
			~ImposterBake () override;

			/**
			 * @brief Queues the bake of a subject into an atlas. Refused (false, error trace, queue unchanged) for a null
			 * subject, or an atlas that is null, not created or not as wide as the target. The first job of an empty queue
			 * becomes the isolated instance at once. Any thread.
			 */
			bool enqueue (const std::shared_ptr< const RenderableInstance::Abstract > & subject, const std::shared_ptr< ImposterAtlas > & atlas) noexcept;

			/**
			 * @brief Drops the queued jobs of a subject that will never be drawn again (its entity left the scene while
			 * someone still holds the instance), each with a warning; the queue goes on with the next subject. Answers the
			 * number dropped (0 for an unknown or null subject). Any thread.
			 */
			size_t dropJobsOf (const RenderableInstance::Abstract * subject) noexcept;

			/** @brief Places the bake camera (orthographic, near 0.01, far at the distance); it serves every job from now on. */
			void configureCamera (const Base::Math::CartesianFrame< float > & frame, float distance) noexcept;

			/** @brief The number of queued jobs, the one being baked included. Any thread. */
			[[nodiscard]]
			size_t pendingJobs () const noexcept;

			/** @brief The atlases baked so far that still exist, in bake order. Any thread. */
			[[nodiscard]]
			std::vector< std::shared_ptr< ImposterAtlas > > bakedAtlases () const noexcept;

			/* ---- Virtual device. ---- */

			[[nodiscard]] uint8_t videoType () const noexcept override { return 2; }

			/** @brief An orthographic update over the size, whatever the flag (which is not kept). */
			void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override;

			[[nodiscard]] Base::Math::CartesianFrame< float > getWorldCoordinates () const noexcept override { return m_worldCoordinates; }
			void updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept override;

			/* ---- Render target. ---- */

			[[nodiscard]] bool isRefreshedWhenContentArrives () const noexcept override { return false; }
			void setViewDistance (float distance) noexcept override;
			[[nodiscard]] float viewDistance () const noexcept override { return m_viewMatrices.farPlane(); }
			void updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept override;
			[[nodiscard]] float aspectRatio () const noexcept override { return 1.0F; }
			[[nodiscard]] bool isCubemap () const noexcept override { return false; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return m_framebuffer.get(); }
			[[nodiscard]] const ViewMatricesInterface & viewMatrices () const noexcept override { return m_viewMatrices; }
			[[nodiscard]] ViewMatricesInterface & viewMatrices () noexcept override { return m_viewMatrices; }

			/** @brief Created, with a job queued. */
			[[nodiscard]] bool isReadyForRendering () const noexcept override { return m_attachmentsReady && m_hasJobs.load(std::memory_order_acquire); }

			/**
			 * @brief Advances the front job after a render: drops it (warning) when its subject is gone; otherwise, when the
			 * scene drew into the target, counts a warm-up frame or records the bake, lists the atlas when the bake was
			 * recorded (an error otherwise) and retires the job. Rendering thread.
			 */
			void recordPostRenderCompute (const Vulkan::CommandBuffer & commandBuffer) noexcept override;

			/** @brief Always false, with an error: the results live in the atlases. */
			[[nodiscard]] bool writeCombinedImageSampler (const Vulkan::DescriptorSet & descriptorSet, uint32_t binding) const noexcept override;

			/** @brief Always false, with an error: write the atlas instead. */
			[[nodiscard]] bool capture (Vulkan::TransferManager & transferManager, uint32_t layerIndex, bool keepAlpha, bool withDepth, bool withStencil, CapturePixmaps & result) const noexcept override;

			/* ---- Accessors. ---- */

			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & albedoImage () const noexcept { return m_albedoImage; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & normalsImage () const noexcept { return m_normalsImage; }

		protected:

			[[nodiscard]] std::shared_ptr< Vulkan::RenderPass > createRenderPass (Renderer & renderer) const noexcept override;
			bool onCreate (Renderer & renderer) noexcept override;
			void onDestroy () noexcept override;

			/** @brief A colour attachment of the extent (colour-attachment usage plus the extra usage) and its view; false (traced). */
			bool createAttachment (Renderer & renderer, VkFormat format, VkImageUsageFlags extraUsage, const char * name, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view) const noexcept;

			/** @brief Hands the front job's atlas to the deferred destructor, removes the job and isolates the next subject. With the mutex held. */
			void retireFrontJob () noexcept;

			/** @brief Hands a job's atlas to the deferred destructor, removes the job and isolates the subject then in front. With the mutex held. */
			void retireJob (std::deque< Job >::iterator job) noexcept;

		private:

			std::shared_ptr< Vulkan::Image > m_colorImage;
			std::shared_ptr< Vulkan::ImageView > m_colorImageView;
			std::shared_ptr< Vulkan::Image > m_normalsImage;
			std::shared_ptr< Vulkan::ImageView > m_normalsImageView;
			std::shared_ptr< Vulkan::Image > m_materialPropertiesImage;
			std::shared_ptr< Vulkan::ImageView > m_materialPropertiesImageView;
			std::shared_ptr< Vulkan::Image > m_albedoImage;
			std::shared_ptr< Vulkan::ImageView > m_albedoImageView;
			std::shared_ptr< Vulkan::Image > m_depthImage;
			std::shared_ptr< Vulkan::ImageView > m_depthImageView;
			std::shared_ptr< Vulkan::Framebuffer > m_framebuffer;
			ViewMatrices2DUBO m_viewMatrices;
			Base::Math::CartesianFrame< float > m_worldCoordinates;
			mutable std::mutex m_jobsMutex;
			std::deque< Job > m_jobs;
			std::vector< std::weak_ptr< ImposterAtlas > > m_bakedAtlasList;
			Vulkan::DeferredDestructor * m_deferredDestructor{nullptr};
			std::atomic_bool m_hasJobs{false};
			bool m_attachmentsReady{false};
	};
}
