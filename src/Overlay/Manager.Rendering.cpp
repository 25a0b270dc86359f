/*
 * Carries the overlay's screens into the frame: updateVideoMemory() uploads changed surfaces ahead
 * of the recording, render() records the draws, and onWindowResized() recomputes the drawing space
 * and makes the surfaces follow. All three hold the video-memory mutex while they work, so uploads
 * and recording do not overlap. The two updating passes also publish their thread in
 * m_updatingThread, which holds back the redraw requests that thread raises until the mutex is
 * released. Shader programs are made on first use, one for each pairing of alpha mode and channel
 * order, and kept in a table under the same mutex.
 */
#include "Manager.hpp"

#include <cmath>
#include <mutex>
#include <sstream>
#include <string_view>

#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tessaline/Generator/OverlayRendering.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Window.hpp"

namespace Ovl::Overlay
{
	static constexpr auto TracerTag{Manager::ClassId};

	void
	Manager::updateFramebufferProperties ()
	{
		auto * renderer = this->renderer();

		// Without a renderer there is no window to ask, and the former properties stay in force.
		if ( renderer == nullptr )
		{
			return;
		}

		const auto & window = renderer->window();
		const auto size = window.getFramebufferSize(false);
		auto & settings = m_primaryServices.settings();

		std::array< float, 2 > scale{1.0F, 1.0F};

		if ( settings.getOrSetDefault< bool >(ForceScaleKey, false) )
		{
			scale = {settings.getOrSetDefault< float >(ScaleXKey, 1.0F), settings.getOrSetDefault< float >(ScaleYKey, 1.0F)};
		}
		else
		{
			scale = window.getContentScale();
		}

		// A forced scale takes the same path as the window's: set() replaces a zero, negative or
		// non-finite value by 1 before it derives the resolution.
		m_framebufferProperties.set(size[0], size[1], scale[0], scale[1]);
	}

	// Fills a list that is reused from pass to pass; both callers hold the video-memory mutex,
	// which guards it. The screens mutex is held for the copy alone, so that lookups and input do
	// not wait for the uploads, and the shared pointers keep a screen erased meanwhile alive until
	// the pass ends.
	void
	Manager::snapshotScreens ()
	{
		{
			const Base::MutexLock lock{m_screensMutex};

			m_screensSnapshot.clear();

			for ( const auto & entry : m_screens )
			{
				m_screensSnapshot.push_back(entry.second);
			}
		}

		sortBackToFront(m_screensSnapshot);
	}

	void
	Manager::updateVideoMemory ()
	{
		{
			const Base::MutexLock lock{m_videoMemoryMutex};

			// From here on, requestRedraw() on this thread only sets a flag. Notifying at once
			// would run the observers with the video-memory mutex held.
			m_updatingThread.store(std::this_thread::get_id(), std::memory_order_release);

			if ( m_enabled.load(std::memory_order_acquire) )
			{
				this->snapshotScreens();

				for ( const auto & screen : m_screensSnapshot )
				{
					if ( !screen->isVisible() || !screen->hasSurfaces() )
					{
						continue;
					}

					if ( !screen->processSurfaceUpdates(false) )
					{
						TraceError{TracerTag} << "Failed to process screen '" << screen->name() << "' updates!";
					}

					/* Before the frame's recording: its drawing finds the program ready. A screen whose surfaces are all
					 * hidden (the notifier's band between notices) draws nothing and needs none. */
					if ( screen->hasVisibleSurface() )
					{
						static_cast< void >(this->programFor(*screen));
					}
				}

				// Reads the snapshot, so it has to come before the list is cleared.
				this->dumpUploadStatistics();

				// Drops the references now; otherwise a destroyed screen would live on until the
				// next pass.
				m_screensSnapshot.clear();
			}

			m_updatingThread.store(std::thread::id{}, std::memory_order_release);
		}

		// Outside the block on purpose: the mutex is free again when the observers are told.
		this->flushRedrawRequest();
	}

	bool
	Manager::onWindowResized ()
	{
		std::array< uint32_t, 2 > framebufferSize{0, 0};
		std::array< float, 2 > formerScale{};
		std::array< float, 2 > newScale{};

		{
			const Base::MutexLock lock{m_videoMemoryMutex};

			m_updatingThread.store(std::this_thread::get_id(), std::memory_order_release);

			// Read before the update below overwrites it, to tell a real scale change from a plain
			// resize.
			formerScale = {m_framebufferProperties.scaleX, m_framebufferProperties.scaleY};

			// The properties come before the surfaces, which read them through a reference when
			// they work out their new size.
			this->updateFramebufferProperties();
			this->snapshotScreens();

			/* Hidden screens follow too: they show at the right size when enabled. */
			for ( const auto & screen : m_screensSnapshot )
			{
				if ( screen->hasSurfaces() && !screen->processSurfaceUpdates(true) )
				{
					TraceError{TracerTag} << "Failed to process screen '" << screen->name() << "' updates!";
				}
			}

			m_screensSnapshot.clear();

			// Copied under the lock, because the notifications are sent after it is released.
			framebufferSize = {m_framebufferProperties.framebufferWidth, m_framebufferProperties.framebufferHeight};
			newScale = {m_framebufferProperties.scaleX, m_framebufferProperties.scaleY};

			m_updatingThread.store(std::thread::id{}, std::memory_order_release);
		}

		this->flushRedrawRequest();

		this->notify(OverlayResized, framebufferSize);

		// Going from scale 1.0 to 1.25 sends ScaleChanged after OverlayResized; a resize at an
		// unchanged scale sends OverlayResized alone. The tolerance ignores rounding differences.
		if ( std::abs(newScale[0] - formerScale[0]) > 0.001F || std::abs(newScale[1] - formerScale[1]) > 0.001F )
		{
			this->notify(ScaleChanged, newScale);
		}

		return true;
	}

	void
	Manager::render (const std::shared_ptr< Graphics::RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer) const
	{
		if ( renderTarget == nullptr || m_quadGeometry == nullptr )
		{
			return;
		}

		std::vector< std::shared_ptr< UIScreen > > screens;

		// Both mutexes stay held to the last draw: no screen is added or erased, no upload runs,
		// and programFor() has the lock its table needs. Taking them in one std::scoped_lock
		// avoids a deadlock between the two.
		const std::scoped_lock lock{m_videoMemoryMutex, m_screensMutex};

		if ( !m_enabled.load(std::memory_order_acquire) || m_screens.empty() )
		{
			return;
		}

		screens.reserve(m_screens.size());

		for ( const auto & entry : m_screens )
		{
			screens.push_back(entry.second);
		}

		// Nearer screens are recorded later, so that they blend over the ones behind them.
		sortBackToFront(screens);

		for ( const auto & screen : screens )
		{
			if ( !screen->isVisible() || !screen->hasVisibleSurface() )
			{
				continue;
			}

			/* A screen shown between the update and the drawing has its program made here. */
			const auto * program = this->programFor(*screen);

			// A screen without a usable program is left out, and the others are still drawn.
			if ( program == nullptr || program->graphicsPipeline() == nullptr || program->pipelineLayout() == nullptr )
			{
				continue;
			}

			// Bound again for each screen, since two screens in a row may need different programs.
			commandBuffer.bind(*program->graphicsPipeline());
			renderTarget->setViewport(commandBuffer);
			commandBuffer.bind(*m_quadGeometry, 0);

			screen->render(renderTarget, commandBuffer, *program->pipelineLayout(), *m_quadGeometry);
		}
	}

	// Finds the layout shared by the surfaces and the programs, or declares and creates it on the
	// first call. Null means that it could not be made.
	std::shared_ptr< Vulkan::DescriptorSetLayout >
	Manager::getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager)
	{
		// The generator looks the layout up under its own constant; if the two names ever differ,
		// the build stops here instead of the lookup failing at run time.
		static_assert(std::string_view{Tessaline::Generator::OverlayRendering::OverlayLayoutName} == std::string_view{ClassId});

		if ( auto layout = layoutManager.getDescriptorSetLayout(ClassId); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(ClassId);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		// One combined image and sampler at binding 0, read by the fragment shader: the slot in
		// which each surface's descriptor set puts its image.
		if ( !layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}) || !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}

	std::string
	Manager::uploadStatisticsLine (const std::string & surfaceName, const Surface::UploadCounters & counters, double seconds)
	{
		const auto uploads = counters[Surface::Uploads];

		if ( uploads == 0 )
		{
			return {};
		}

		constexpr double MiB{1.0 / 1048576.0};

		const auto moved = static_cast< double >(counters[Surface::BytesMoved]) * MiB;
		const auto full = static_cast< double >(counters[Surface::FullUploadBytes]) * MiB;
		const auto rowBand = static_cast< double >(counters[Surface::RowBandBytes]) * MiB;
		const auto boundingBox = static_cast< double >(counters[Surface::BoundingBoxBytes]) * MiB;
		const auto milliseconds = static_cast< double >(counters[Surface::UploadMicroseconds]) / 1000.0;
		// With 8 MiB for full uploads and 2 MiB moved, the gain is x4; if the bounding boxes came
		// to 1 MiB, the ceiling is x8. A zero divisor gives a ratio of 1.
		const auto gain = counters[Surface::BytesMoved] != 0 ? static_cast< double >(counters[Surface::FullUploadBytes]) / static_cast< double >(counters[Surface::BytesMoved]) : 1.0;
		const auto ceiling = counters[Surface::BoundingBoxBytes] != 0 ? static_cast< double >(counters[Surface::FullUploadBytes]) / static_cast< double >(counters[Surface::BoundingBoxBytes]) : 1.0;

		std::ostringstream line;
		line <<
			"[UPLOAD-STATS] '" << surfaceName << "' over " << seconds << " s : " << uploads << " uploads (" << static_cast< double >(uploads) / seconds << "/s), " << counters[Surface::PartialUploads] << " partial ; "
			"moved " << moved << " MiB (" << moved / seconds << " MiB/s) where a full upload was " << full << " MiB => REALISED GAIN x" << gain << " ; "
			"upload " << milliseconds << " ms (" << milliseconds / seconds << " ms/s) ; row-band reference " << rowBand << " MiB, bounding-box " << boundingBox << " MiB (ceiling x" << ceiling << ") ; " <<
			counters[Surface::FullSurfaceUploads] << " full-surface, " << counters[Surface::RegionLessUploads] << " region-less.";

		return line.str();
	}

	void
	Manager::dumpUploadStatistics ()
	{
		if ( !m_uploadStatisticsEnabled )
		{
			return;
		}

		const auto now = std::chrono::steady_clock::now();
		const auto elapsed = now - m_lastStatisticsTime;

		// The stored time moves only when a report is due, so the calls in between add up to at
		// least one second.
		if ( elapsed < std::chrono::seconds{1} )
		{
			return;
		}

		m_lastStatisticsTime = now;

		// 1250 ms give 1.25. The test above keeps this at 1 or more, so the rates are never
		// divided by zero.
		const auto seconds = static_cast< double >(std::chrono::duration_cast< std::chrono::milliseconds >(elapsed).count()) / 1000.0;

		for ( const auto & screen : m_screensSnapshot )
		{
			for ( const auto & surface : screen->surfaces() )
			{
				// Hidden screens are in the snapshot too; a surface without uploads yields an
				// empty line and is not reported.
				if ( const auto line = uploadStatisticsLine(surface->name(), surface->takeUploadCounters(), seconds); !line.empty() )
				{
					TraceInfo{TracerTag} << line;
				}
			}
		}
	}

	// Returns the program for the screen's pixel format, making it when first asked for. The
	// callers hold the video-memory mutex, which guards both tables; locking it here again would
	// block them.
	const Tessaline::Program *
	Manager::programFor (const UIScreen & screen) const
	{
		const auto index = programIndex(screen.isPremultipliedAlpha(), screen.isBGRAOrder());

		if ( m_programs[index] == nullptr && !m_programAttempted[index] )
		{
			// Set before the attempt, so that a failed generation is reported once and not
			// repeated at each frame.
			m_programAttempted[index] = true;
			m_programs[index] = this->generateShaderProgram(screen.isPremultipliedAlpha(), screen.isBGRAOrder());

			if ( m_programs[index] == nullptr )
			{
				TraceError{TracerTag} << "Unable to generate an overlay manager shader program ! The screens drawn with it stay hidden.";
			}
		}

		return m_programs[index].get();
	}

	// Only looks the program up: asking never triggers a generation.
	bool
	Manager::hasProgram (bool premultipliedAlpha, bool bgra) const
	{
		const Base::MutexLock lock{m_videoMemoryMutex};

		return m_programs[programIndex(premultipliedAlpha, bgra)] != nullptr;
	}

	std::shared_ptr< Tessaline::Program >
	Manager::generateShaderProgram (bool premultipliedAlpha, bool bgra) const
	{
		auto * renderer = this->renderer();

		/* The program's layout is the surfaces' one: it exists before the generator looks it up. */
		if ( renderer == nullptr || m_quadGeometry == nullptr || getDescriptorSetLayout(renderer->layoutManager()) == nullptr )
		{
			TraceError{TracerTag} << "Unable to generate the overlay manager shader program !";

			return nullptr;
		}

		Tessaline::Generator::OverlayRendering generator{"OverlayRendering", renderer->mainRenderTarget(), m_quadGeometry->topology(), m_quadGeometry->flags(), premultipliedAlpha, bgra};

		if ( const auto * framebuffer = renderer->overlayFramebuffer(); framebuffer != nullptr )
		{
			generator.setFramebufferOverride(framebuffer);
		}

		if ( !generator.generateShaderProgram(*renderer, "460", "core") )
		{
			TraceError{TracerTag} << "Unable to generate the overlay manager shader program !";

			return nullptr;
		}

		return generator.shaderProgram();
	}
}
