/*
 * Renders one queued subject at a time into a square off-screen target and copies the result into
 * that subject's atlas. enqueue() adds a job at the back of a queue guarded by m_jobsMutex, and
 * the base's isolated instance follows the front job, so the scene draws only that subject. After
 * each render pass recordPostRenderCompute() moves the front job one step on: it waits, is
 * dropped, or is baked from the albedo and normals images and then retired. onCreate() must have
 * built the attachments before a bake can be recorded, and onDestroy() empties the queue with
 * them.
 */
#include "ImposterBake.hpp"

#include <array>
#include <iterator>

#include "Graphics/ImposterAtlas.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"

namespace Ovl::Graphics::RenderTarget
{
	namespace
	{
		/* The copies of the previous bake end before the next render writes. */
		constexpr Vulkan::RenderPass::Scope TransferDone{VK_PIPELINE_STAGE_TRANSFER_BIT, 0};
	}

	// The target is square and one layer deep, orthographic, and asks the base for a semaphore.
	// Its side is fixed here, and enqueue() compares atlases with it.
	ImposterBake::ImposterBake (const std::string & name, uint32_t size) noexcept
		: Abstract{name, FramebufferPrecisions{8, 8, 8, 8, 32, 0, 1}, VkExtent3D{size, size, 1}, RenderTargetType::Texture, Scenes::AVConsole::ConnexionType::Both, true, true}
	{
		this->requestRefresh();
		// One render advances the front job by one step at most, so the queue drains only while
		// the target keeps being rendered.
		this->setRenderEveryFrame(true);
		// Alpha is 0 here, where the base's default clear colour has alpha 1: what the subject
		// does not cover stays transparent.
		this->setClearColor({0.0F, 0.0F, 0.0F, 0.0F});
	}

	ImposterBake::~ImposterBake () = default;

	// Accepts a job only when the atlas is created and its side equals the target's width: a 512
	// px target refuses a 256 px atlas. The checks run before the lock since they touch no queue
	// state. Nothing filters duplicates, so the same pair queued twice is baked twice.
	bool
	ImposterBake::enqueue (const std::shared_ptr< const RenderableInstance::Abstract > & subject, const std::shared_ptr< ImposterAtlas > & atlas) noexcept
	{
		if ( subject == nullptr || atlas == nullptr || !atlas->isCreated() || atlas->side() != this->width() )
		{
			TraceError{TracerTag} << "The imposter bake '" << this->id() << "' refuses a job: no subject, or an atlas that is not created or not " << this->width() << " px !";

			return false;
		}

		const std::lock_guard< std::mutex > lock{m_jobsMutex};

		// The raw pointer kept beside the subject is what dropJobsOf() compares and what becomes
		// the isolated instance; the job itself does not keep the subject alive, hence the
		// expired() test before a bake.
		m_jobs.push_back(Job{subject, subject.get(), atlas, WarmUpFrames});

		// Only a job that enters an empty queue becomes the isolated instance at once. Otherwise
		// the front job is still being drawn, and retireJob() switches when its turn ends.
		if ( m_jobs.size() == 1 )
		{
			this->setIsolatedInstance(subject.get());
		}

		m_hasJobs.store(true, std::memory_order_release);

		return true;
	}

	// Removes every job of a subject, the front one included, and returns how many went; a null
	// subject gives 0. With jobs A, B, A and subject A, index 0 is erased, B is stepped over, the
	// last A is erased at index 1, and the result is 2.
	size_t
	ImposterBake::dropJobsOf (const RenderableInstance::Abstract * subject) noexcept
	{
		if ( subject == nullptr )
		{
			return 0;
		}

		const std::lock_guard< std::mutex > lock{m_jobsMutex};

		size_t dropped = 0;

		for ( auto job = m_jobs.begin(); job != m_jobs.end(); )
		{
			if ( job->subjectPointer != subject )
			{
				++job;

				continue;
			}

			TraceWarning{TracerTag} << "The subject of the imposter atlas '" << job->atlas->name() << "' left the scene before its bake: job dropped.";

			// Erasing from a deque invalidates its iterators, so the position is kept as an index;
			// after the erase that index designates the following job, or the end.
			const auto index = std::distance(m_jobs.begin(), job);

			this->retireJob(job);

			job = m_jobs.begin() + index;
			++dropped;
		}

		return dropped;
	}

	// Places the camera for a bake: an orthographic volume as wide and high as the target in
	// pixels, from NearDistance to the given distance, seen from the frame with zero velocity.
	void
	ImposterBake::configureCamera (const Base::Math::CartesianFrame< float > & frame, float distance) noexcept
	{
		const auto size = static_cast< float >(this->width());

		m_viewMatrices.updateOrthographicViewProperties(size, size, NearDistance, distance);
		m_worldCoordinates = frame;
		m_viewMatrices.updateViewCoordinates(frame, {0.0F, 0.0F, 0.0F});
	}

	// Counts the front job too, even while it is warming up.
	size_t
	ImposterBake::pendingJobs () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_jobsMutex};

		return m_jobs.size();
	}

	// Lists the baked atlases that are still alive, in bake order. The list holds weak references,
	// so it does not keep an atlas alive, and expired entries are skipped but not removed.
	std::vector< std::shared_ptr< ImposterAtlas > >
	ImposterBake::bakedAtlases () const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_jobsMutex};

		std::vector< std::shared_ptr< ImposterAtlas > > atlases;
		atlases.reserve(m_bakedAtlasList.size());

		for ( const auto & entry : m_bakedAtlasList )
		{
			if ( auto atlas = entry.lock(); atlas != nullptr )
			{
				atlases.emplace_back(std::move(atlas));
			}
		}

		return atlases;
	}

	// The projection kind is ignored: the target stays orthographic whatever the connected camera
	// announces, and the first value is then taken as a near distance.
	void
	ImposterBake::updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool /*isOrthographicProjection*/) noexcept
	{
		this->updateViewRangesProperties(fovOrNear, distanceOrFar);
	}

	void
	ImposterBake::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept
	{
		m_worldCoordinates = worldCoordinates;

		m_viewMatrices.updateViewCoordinates(worldCoordinates, worldVelocity);
	}

	// Also puts the near distance back to NearDistance, whatever an earlier update had set.
	void
	ImposterBake::setViewDistance (float distance) noexcept
	{
		this->updateViewRangesProperties(NearDistance, distance);
	}

	void
	ImposterBake::updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept
	{
		const auto size = static_cast< float >(this->width());

		m_viewMatrices.updateOrthographicViewProperties(size, size, fovOrNear, distanceOrFar);
	}

	// Runs after the render pass has ended, when the albedo and normals images are in the transfer
	// source layout. The lock is held to the end, so no job can be added or dropped while the
	// front one is in use.
	void
	ImposterBake::recordPostRenderCompute (const Vulkan::CommandBuffer & commandBuffer) noexcept
	{
		const std::lock_guard< std::mutex > lock{m_jobsMutex};

		if ( m_jobs.empty() )
		{
			return;
		}

		auto & job = m_jobs.front();

		if ( job.subject.expired() )
		{
			TraceWarning{TracerTag} << "The subject of the imposter atlas '" << job.atlas->name() << "' is gone before its bake: job dropped.";

			this->retireFrontJob();

			return;
		}

		/* Frames in which the scene drew nothing into the target do not count. */
		if ( !this->isScenePrepared() )
		{
			return;
		}

		// Warm-up frames are counted per job and only at the front. A job starting at 2 uses two
		// prepared renders to reach 0 and is baked after the third.
		if ( job.warmUpFrames > 0 )
		{
			--job.warmUpFrames;

			return;
		}

		// Success or failure, the job leaves the queue: a failed bake is not retried, and only a
		// successful one enters the baked list.
		if ( job.atlas->recordBake(commandBuffer, *m_albedoImage, *m_normalsImage) )
		{
			m_bakedAtlasList.emplace_back(job.atlas);

			TraceInfo{TracerTag} << "Imposter atlas '" << job.atlas->name() << "' baked.";
		}
		else
		{
			TraceError{TracerTag} << "Unable to bake the imposter atlas '" << job.atlas->name() << "' in '" << this->id() << "': job dropped !";
		}

		// Must come last: it erases the element that the job reference designates.
		this->retireFrontJob();
	}

	void
	ImposterBake::retireFrontJob () noexcept
	{
		this->retireJob(m_jobs.begin());
	}

	// Erases a job and realigns the isolated instance with the new front, or clears it when the
	// queue is empty. The caller must already hold m_jobsMutex, which is not recursive, and must
	// treat its iterators and references into the queue as invalid afterwards.
	void
	ImposterBake::retireJob (std::deque< Job >::iterator job) noexcept
	{
		/* Frames in flight may still copy into the atlas. */
		if ( m_deferredDestructor != nullptr )
		{
			m_deferredDestructor->retireObject(job->atlas);
		}

		m_jobs.erase(job);

		if ( m_jobs.empty() )
		{
			this->setIsolatedInstance(nullptr);
			m_hasJobs.store(false, std::memory_order_release);

			return;
		}

		this->setIsolatedInstance(m_jobs.front().subjectPointer);
	}

	// Always fails, and leaves the descriptor set untouched.
	bool
	ImposterBake::writeCombinedImageSampler (const Vulkan::DescriptorSet & /*descriptorSet*/, uint32_t /*binding*/) const noexcept
	{
		TraceError{TracerTag} << "The imposter bake '" << this->id() << "' is not a texture: sample its atlases !";

		return false;
	}

	// Always fails without waiting for the GPU or touching the pixmaps.
	bool
	ImposterBake::capture (Vulkan::TransferManager & /*transferManager*/, uint32_t /*layerIndex*/, bool /*keepAlpha*/, bool /*withDepth*/, bool /*withStencil*/, CapturePixmaps & /*result*/) const noexcept
	{
		TraceError{TracerTag} << "The imposter bake '" << this->id() << "' cannot be captured: write its atlas (ImposterAtlas::writeAlbedo()) !";

		return false;
	}

	// Makes one colour image of the target's extent and its view. On failure the out arguments may
	// already hold objects; onDestroy() releases them.
	bool
	ImposterBake::createAttachment (Renderer & renderer, VkFormat format, VkImageUsageFlags extraUsage, const char * name, std::shared_ptr< Vulkan::Image > & image, std::shared_ptr< Vulkan::ImageView > & view) const noexcept
	{
		image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_2D, format, this->extent(), VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | extraUsage);

		if ( !image->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the " << name << " of the imposter bake '" << this->id() << "' !";

			return false;
		}

		view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});

		if ( !view->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the " << name << " view of the imposter bake '" << this->id() << "' !";

			return false;
		}

		return true;
	}

	// Reads the formats of the five images, so they must exist before the call. The order of the
	// attachments must agree with the indices given to the subpass and with the order of the views
	// in onCreate()'s framebuffer.
	std::shared_ptr< Vulkan::RenderPass >
	ImposterBake::createRenderPass (Renderer & renderer) const noexcept
	{
		using Vulkan::RenderPass;

		auto renderPass = std::make_shared< RenderPass >(renderer.device());

		/* Only the normals and the albedo are kept, for the copy into the atlas. */
		renderPass->addAttachment(RenderPass::colorAttachment(m_colorImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
		// The final layout is the one a copy reads from, so the pass itself makes the transition.
		// The undefined initial layout discards the previous bake, which the clear replaces
		// anyway.
		renderPass->addAttachment(RenderPass::colorAttachment(m_normalsImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
		renderPass->addAttachment(RenderPass::colorAttachment(m_materialPropertiesImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
		renderPass->addAttachment(RenderPass::colorAttachment(m_albedoImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
		renderPass->addAttachment(RenderPass::depthStencilAttachment(m_depthImage->format(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));

		Vulkan::RenderSubPass subPass;

		for ( const auto attachment : {Color, Normals, MaterialProperties, Albedo} )
		{
			subPass.addColorAttachment(attachment, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		}

		subPass.setDepthStencilAttachment(Depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		renderPass->addSubPass(subPass);

		/* The previous bake's copies end before this render writes; the copy into the atlas reads what it wrote. */
		renderPass->addSubPassDependency(RenderPass::dependencyBefore(TransferDone, RenderPass::ColorWrite | RenderPass::EarlyDepthWrite));
		renderPass->addSubPassDependency(RenderPass::dependencyAfter(RenderPass::ColorWrite, RenderPass::TransferRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the render pass of the imposter bake '" << this->id() << "' !";

			return nullptr;
		}

		return renderPass;
	}

	// Builds images, then render pass, then framebuffer, as each step needs the one before. A
	// failure returns at once and leaves the partial result to the base's clean-up, which calls
	// onDestroy().
	bool
	ImposterBake::onCreate (Renderer & renderer) noexcept
	{
		m_deferredDestructor = &renderer.deferredDestructor();

		// The chain stops at the first failure. Only the normals and the albedo get the transfer
		// source usage, being the two images that recordBake() receives.
		const bool attachments = this->createAttachment(renderer, VK_FORMAT_R8G8B8A8_UNORM, 0, "ColorImage", m_colorImage, m_colorImageView)
			&& this->createAttachment(renderer, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT, "NormalsImage", m_normalsImage, m_normalsImageView)
			&& this->createAttachment(renderer, VK_FORMAT_R8G8B8A8_UNORM, 0, "MaterialPropertiesImage", m_materialPropertiesImage, m_materialPropertiesImageView)
			&& this->createAttachment(renderer, VK_FORMAT_R8G8B8A8_SRGB, VK_IMAGE_USAGE_TRANSFER_SRC_BIT, "AlbedoImage", m_albedoImage, m_albedoImageView);

		if ( !attachments )
		{
			return false;
		}

		if ( !this->createDepthBuffer(renderer.device(), m_depthImage, m_depthImageView, this->id()) )
		{
			TraceError{TracerTag} << "Unable to create the depth buffer of the imposter bake '" << this->id() << "' !";

			return false;
		}

		const auto renderPass = this->createRenderPass(renderer);

		if ( renderPass == nullptr )
		{
			return false;
		}

		m_framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, this->extent());

		for ( const auto * view : {&m_colorImageView, &m_normalsImageView, &m_materialPropertiesImageView, &m_albedoImageView, &m_depthImageView} )
		{
			m_framebuffer->addAttachment((*view)->handle());
		}

		if ( !m_framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the framebuffer of the imposter bake '" << this->id() << "' !";

			return false;
		}

		m_attachmentsReady = true;

		return true;
	}

	// Unbaked jobs are lost and must be queued again after a new creation, while the list of baked
	// atlases is kept.
	void
	ImposterBake::onDestroy () noexcept
	{
		m_attachmentsReady = false;

		{
			const std::lock_guard< std::mutex > lock{m_jobsMutex};

			m_jobs.clear();
			m_hasJobs.store(false, std::memory_order_release);
			/* No job is left to draw: the pointer would outlive its subject. */
			this->setIsolatedInstance(nullptr);
		}

		// Released from user to used: the framebuffer before the views, each view before its
		// image.
		m_framebuffer.reset();
		m_depthImageView.reset();
		m_depthImage.reset();
		m_albedoImageView.reset();
		m_albedoImage.reset();
		m_materialPropertiesImageView.reset();
		m_materialPropertiesImage.reset();
		m_normalsImageView.reset();
		m_normalsImage.reset();
		m_colorImageView.reset();
		m_colorImage.reset();
	}
}
