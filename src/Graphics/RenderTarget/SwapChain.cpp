/*
 * Owns the chain of colour images the engine draws into and shows, either a Vulkan swap-chain tied
 * to the window surface or, in a window-less run, images the engine keeps itself. Creation runs in
 * a fixed order: m_createInfo is filled, the image count is accepted and the frames sized, then
 * the framebuffers are built. The atomic m_status links the steps: creation sets Creating,
 * publishReady() turns it into Ready, and acquireNextImage() hands out images only in that state.
 * Resizes and out-of-date results mark the chain Degraded, and recreate() or fullRecreate()
 * rebuilds it. The static choose functions depend only on their arguments and hold the selection
 * rules for format, count, extent, present mode and resolve modes.
 */
#include "SwapChain.hpp"

#include <algorithm>
#include <array>
#include <sstream>

#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Surface.hpp"
#include "Vulkan/Sync/Semaphore.hpp"
#include "Window.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/* One row of the present-mode preference table: the modes in order of preference, each with its reason. */
		struct PresentModePreference
		{
			VkPresentModeKHR presentMode;
			const char * reason;
		};

		// Each of the four tables ends with FIFO, the mode Vulkan requires every surface to
		// support. choosePresentMode() relies on this to find an entry whatever the driver lists,
		// so keep FIFO last when editing a table.
		constexpr std::array< PresentModePreference, 1 > VSyncOnly{{
			{VK_PRESENT_MODE_FIFO_KHR, "vsync without triple-buffer (classic double-buffered)"}
		}};

		constexpr std::array< PresentModePreference, 3 > VSyncTripleBuffering{{
			{VK_PRESENT_MODE_MAILBOX_KHR, "vsync + triple-buffer (optimal)"},
			{VK_PRESENT_MODE_FIFO_RELAXED_KHR, "vsync + triple-buffer (MAILBOX unavailable)"},
			{VK_PRESENT_MODE_FIFO_KHR, "vsync + triple-buffer (only FIFO available)"}
		}};

		constexpr std::array< PresentModePreference, 4 > TripleBufferingOnly{{
			{VK_PRESENT_MODE_IMMEDIATE_KHR, "no vsync + triple-buffer (lowest latency)"},
			{VK_PRESENT_MODE_MAILBOX_KHR, "no vsync + triple-buffer (IMMEDIATE unavailable)"},
			{VK_PRESENT_MODE_FIFO_RELAXED_KHR, "no vsync + triple-buffer (IMMEDIATE/MAILBOX unavailable)"},
			{VK_PRESENT_MODE_FIFO_KHR, "no vsync + triple-buffer (only FIFO available, forced vsync)"}
		}};

		constexpr std::array< PresentModePreference, 3 > NoBuffering{{
			{VK_PRESENT_MODE_IMMEDIATE_KHR, "no vsync, no triple-buffer (lowest latency)"},
			{VK_PRESENT_MODE_FIFO_RELAXED_KHR, "no vsync, no triple-buffer (IMMEDIATE unavailable)"},
			{VK_PRESENT_MODE_FIFO_KHR, "no vsync, no triple-buffer (only FIFO available, forced vsync)"}
		}};

		// Maps the two switches to one of the four tables. The returned span stays valid because
		// the tables have static storage. Example: vsync off with triple buffering on gives
		// TripleBufferingOnly, which tries IMMEDIATE first.
		[[nodiscard]]
		std::span< const PresentModePreference >
		presentModePreferences (bool vSyncEnabled, bool tripleBufferingEnabled) noexcept
		{
			if ( vSyncEnabled )
			{
				return tripleBufferingEnabled ? std::span< const PresentModePreference >{VSyncTripleBuffering} : std::span< const PresentModePreference >{VSyncOnly};
			}

			return tripleBufferingEnabled ? std::span< const PresentModePreference >{TripleBufferingOnly} : std::span< const PresentModePreference >{NoBuffering};
		}
	}

	SwapChain::Frame::~Frame ()
	{
		this->release();
	}

	// Each helper skips a null pointer and resets the pointer after destroying its object, so a
	// second call, such as the destructor's after an explicit release, does nothing. The Vulkan
	// object is destroyed explicitly rather than by dropping the pointer: the images and views are
	// shared pointers, and another holder would otherwise keep them alive on the device.
	void
	SwapChain::Frame::release () noexcept
	{
		const auto destroyView = [] (std::shared_ptr< ImageView > & view) {
			if ( view != nullptr )
			{
				view->destroyFromHardware();
				view.reset();
			}
		};

		const auto destroyImage = [] (std::shared_ptr< Image > & image) {
			if ( image != nullptr )
			{
				image->destroyFromHardware();
				image.reset();
			}
		};

		const auto destroyFramebuffer = [] (std::unique_ptr< Framebuffer > & owned) {
			if ( owned != nullptr )
			{
				owned->destroyFromHardware();
				owned.reset();
			}
		};

		/* The framebuffers borrow the views: they go first. */
		destroyFramebuffer(offscreenCompositeFramebuffer);
		destroyFramebuffer(postProcessFramebuffer);
		destroyFramebuffer(framebuffer);
		// From here each view goes before the image it looks into, since a view must not outlive
		// its image. The depth and stencil views share one image, so both go before
		// depthStencilImage; the multisampled set follows the same order.
		destroyView(stencilImageView);
		destroyView(depthImageView);
		destroyImage(depthStencilImage);
		destroyView(colorImageView);
		destroyImage(colorImage);
		destroyView(msaaStencilImageView);
		destroyView(msaaDepthImageView);
		destroyImage(msaaDepthStencilImage);
		destroyView(msaaColorImageView);
		destroyImage(msaaColorImage);
	}

	// Starts with a zero width and height, as the real extent is known only once
	// createBaseSwapChain() has run. Until then updateViewProperties() returns early and
	// aspectRatio() gives 0.
	SwapChain::SwapChain (Graphics::Renderer & renderer, Settings & settings, bool showInformation) noexcept
		: AbstractDeviceDependentObject{renderer.device()},
		Abstract{DeviceName, Graphics::FramebufferPrecisions{*renderer.device(), settings}, VkExtent3D{0, 0, 1}, Graphics::RenderTargetType::View, Scenes::AVConsole::ConnexionType::Output, false, false},
		m_renderer{renderer},
		m_showInformation{showInformation}
	{
		/* Read so that the key and its default exist: the connected camera sets the distance in use. */
		static_cast< void >(settings.getOrSetDefault< float >(GraphicsViewDistanceKey, DefaultGraphicsViewDistance));

		// These two flags are wishes, not guarantees: createWindowedSwapChain() overwrites them
		// with what the surface allows.
		m_tripleBufferingEnabled = settings.getOrSetDefault< bool >(VideoEnableTripleBufferingKey, DefaultVideoEnableTripleBuffering);
		m_vSyncEnabled = settings.getOrSetDefault< bool >(VideoEnableVSyncKey, DefaultVideoEnableVSync);
		m_sRGBEnabled = settings.getOrSetDefault< bool >(VideoEnableSRGBKey, DefaultEnableSRGB);
		m_isHeadless = renderer.window().isWindowless();

		if ( !m_isHeadless && renderer.window().surface() != nullptr )
		{
			renderer.window().surface()->update(renderer.device());
		}
	}

	// Tears down in two stages. A completed chain goes through the regular destruction first. The
	// last two calls then cover a creation that stopped halfway, for example after the handle was
	// made but before the framebuffers were complete, where isCreated() is still false. After a
	// regular destruction they find nothing left to do.
	SwapChain::~SwapChain ()
	{
		if ( this->isCreated() )
		{
			this->destroyRenderTarget();
			this->setDestroyed();
		}

		m_frames.clear();
		this->destroySwapChainHandle();
	}

	bool
	SwapChain::createOnHardware ()
	{
		/* A chain destroyed before may be created again. */
		if ( this->isDestroyed() )
		{
			this->resetLifecycle();
		}

		if ( !this->createRenderTarget(m_renderer) )
		{
			return false;
		}

		// Marked only after success, so a failed attempt leaves the object out of the created
		// state and createOnHardware() can be called again.
		this->setCreated();

		return true;
	}

	bool
	SwapChain::destroyFromHardware ()
	{
		this->destroyRenderTarget();
		this->setDestroyed();

		return true;
	}

	// One region per swap-chain image. The value is set by prepareFrameData(), so it means
	// something only after creation.
	uint32_t
	SwapChain::frameRegionCount (const Graphics::Renderer & /*renderer*/) const noexcept
	{
		return m_imageCount;
	}

	void
	SwapChain::setViewDistance (float distance) noexcept
	{
		m_distanceOrFar = distance;

		this->updateViewProperties();
	}

	// Reads the far plane held by the matrices, not m_distanceOrFar. A distance set while the
	// extent is still zero is stored but does not show here until updateViewProperties() can run
	// in full.
	float
	SwapChain::viewDistance () const noexcept
	{
		return m_viewMatrices.farPlane();
	}

	void
	SwapChain::updateViewRangesProperties (float fovOrNear, float distanceOrFar) noexcept
	{
		m_fovOrNear = fovOrNear;
		m_distanceOrFar = distanceOrFar;

		this->updateViewProperties();
	}

	// The first value has two meanings: a field of view for a perspective projection, the near
	// limit for an orthographic one. The projection flag must therefore change together with the
	// two values, before the matrices are recomputed.
	void
	SwapChain::updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept
	{
		m_isPerspectiveProjection = !isOrthographicProjection;
		m_fovOrNear = fovOrNear;
		m_distanceOrFar = distanceOrFar;

		this->updateViewProperties();
	}

	void
	SwapChain::updateNearestObjectDistance (float distance) noexcept
	{
		// Zero or a negative distance keeps the previous nearest distance, but the projection is
		// still recomputed from the values already stored.
		if ( distance > 0.0F )
		{
			m_viewMatrices.setNearestObjectDistance(distance);
		}

		this->updateViewProperties();
	}

	// Moves the view only. The projection does not depend on the position, so
	// updateViewProperties() is not needed here.
	void
	SwapChain::updateDeviceFromCoordinates (const Base::Math::CartesianFrame< float > & worldCoordinates, const Base::Math::Vector< 3, float > & worldVelocity) noexcept
	{
		m_worldCoordinates = worldCoordinates;

		m_viewMatrices.updateViewCoordinates(worldCoordinates, worldVelocity);
	}

	void
	SwapChain::updateViewProperties () noexcept
	{
		/* Until a source announced its projection there is no volume to describe (a far distance of 0). */
		if ( !(m_distanceOrFar > 0.0F) || this->width() == 0 || this->height() == 0 )
		{
			return;
		}

		// Every setter above ends up here with its values already stored, and completeRecreation()
		// calls it too, so the projection follows a new image size. The negated comparison in the
		// guard also turns away a NaN distance, which a plain "<= 0" test would let through.
		const auto width = static_cast< float >(this->width());
		const auto height = static_cast< float >(this->height());

		if ( m_isPerspectiveProjection )
		{
			m_viewMatrices.updatePerspectiveViewProperties(width, height, m_fovOrNear, m_distanceOrFar);
		}
		else
		{
			m_viewMatrices.updateOrthographicViewProperties(width, height, m_fovOrNear, m_distanceOrFar);
		}
	}

	// A zero height returns 0 instead of dividing. Example: 1920x1080 gives about 1.78.
	float
	SwapChain::aspectRatio () const noexcept
	{
		if ( this->height() == 0 )
		{
			return 0.0F;
		}

		return static_cast< float >(this->width()) / static_cast< float >(this->height());
	}

	// Both conditions matter: a chain can be created yet Degraded after a resize, or back in
	// Creating during a recreation, and must not be drawn to in either case.
	bool
	SwapChain::isReadyForRendering () const noexcept
	{
		return this->isCreated() && this->status() == SwapChainStatus::Ready;
	}

	bool
	SwapChain::capture (TransferManager & /*transferManager*/, uint32_t /*layerIndex*/, bool /*keepAlpha*/, bool /*withDepth*/, bool /*withStencil*/, CapturePixmaps & /*result*/) const noexcept
	{
		TraceError{TracerTag} << "A swap-chain is captured inside its frame: use Renderer::captureFrames() (Graphics::FrameCapture).";

		return false;
	}

	// Writes nothing to the descriptor set and reports failure, so this target cannot be bound as
	// a texture through this call.
	bool
	SwapChain::writeCombinedImageSampler (const DescriptorSet & /*descriptorSet*/, uint32_t /*binding*/) const noexcept
	{
		return false;
	}

	/* ---- Choices. ---- */

	std::optional< VkSurfaceFormatKHR >
	SwapChain::chooseSurfaceFormat (const std::vector< VkSurfaceFormatKHR > & formats, bool sRGBEnabled, bool showInformation) noexcept
	{
		if ( formats.empty() )
		{
			TraceError{TracerTag} << "The surface reports no format (lost or not presentable by this device) ! Unable to create the swap-chain.";

			return std::nullopt;
		}

		const auto wanted = sRGBEnabled ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM;
		const auto * kind = sRGBEnabled ? "SRGB" : "UNORM";

		// Format and colour space must match as a pair, because a surface may list the same format
		// again with another colour space. If the pair is missing, the first reported entry is
		// used, which is why the empty list is refused above.
		const auto found = std::ranges::find_if(formats, [wanted] (const VkSurfaceFormatKHR & format) {
			return format.format == wanted && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
		});

		if ( found == formats.end() )
		{
			TraceWarning{TracerTag} << "The " << kind << " surface format (VK_FORMAT_B8G8R8A8_" << kind << ") is not available! Falling back to format "
				<< static_cast< int >(formats.front().format) << " with color space " << static_cast< int >(formats.front().colorSpace) << ". This may cause incorrect color rendering.";

			return formats.front();
		}

		if ( showInformation )
		{
			TraceInfo{TracerTag} << "The swap-chain will use " << kind << " surface format (VK_FORMAT_B8G8R8A8_" << kind << ").";
		}

		return *found;
	}

	// Returns the count to request along with the switches as they really apply. Example: minimum
	// 2, no maximum (0) and triple buffering wanted gives 3 images; with a maximum of 2 the count
	// stays at 2. A minimum of 3 turns triple buffering on even when it was not asked for.
	SwapChain::ImageCountChoice
	SwapChain::chooseImageCount (const VkSurfaceCapabilitiesKHR & capabilities, bool tripleBufferingEnabled, bool vSyncEnabled) noexcept
	{
		if ( capabilities.minImageCount == 1 && capabilities.maxImageCount == 1 )
		{
			TraceError{TracerTag} << "The swap-chain can only use 1 image. Disabling double buffering and V-Sync !";

			return {1, false, false};
		}

		ImageCountChoice choice{capabilities.minImageCount, tripleBufferingEnabled || capabilities.minImageCount >= 3, vSyncEnabled};

		// In Vulkan a maxImageCount of 0 means no upper limit, so it has to be tested apart from
		// the comparison with 3.
		if ( choice.tripleBufferingEnabled && (capabilities.maxImageCount == 0 || capabilities.maxImageCount >= 3) )
		{
			choice.imageCount = 3;
		}

		// Raises the fixed 3 back to the surface's minimum: with a minimum of 4 the request
		// becomes 4.
		choice.imageCount = std::max(choice.imageCount, capabilities.minImageCount);

		return choice;
	}

	// The upper bound is raised to at least the lower one, because std::clamp is undefined when
	// its bounds are reversed. Example: with limits of 1 to 4096, a framebuffer width of 0 becomes
	// 1 and a width of 5000 becomes 4096.
	VkExtent2D
	SwapChain::chooseExtent (const VkSurfaceCapabilitiesKHR & capabilities, uint32_t framebufferWidth, uint32_t framebufferHeight) noexcept
	{
		/* The current extent is not used: the window's framebuffer is the reference, within the surface's limits. */
		return {
			std::clamp(framebufferWidth, capabilities.minImageExtent.width, std::max(capabilities.minImageExtent.width, capabilities.maxImageExtent.width)),
			std::clamp(framebufferHeight, capabilities.minImageExtent.height, std::max(capabilities.minImageExtent.height, capabilities.maxImageExtent.height))
		};
	}

	// Returns only the middle part of the constant's name; choosePresentMode() adds the prefix and
	// the "_KHR" suffix when it logs. An unlisted mode gives "UNKNOWN", never null.
	const char *
	SwapChain::presentModeName (VkPresentModeKHR presentMode) noexcept
	{
		switch ( presentMode )
		{
			case VK_PRESENT_MODE_IMMEDIATE_KHR :
				return "IMMEDIATE";

			case VK_PRESENT_MODE_MAILBOX_KHR :
				return "MAILBOX";

			case VK_PRESENT_MODE_FIFO_KHR :
				return "FIFO";

			case VK_PRESENT_MODE_FIFO_RELAXED_KHR :
				return "FIFO_RELAXED";

			case VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR :
				return "SHARED_DEMAND_REFRESH";

			case VK_PRESENT_MODE_SHARED_CONTINUOUS_REFRESH_KHR :
				return "SHARED_CONTINUOUS_REFRESH";

			default :
				return "UNKNOWN";
		}
	}

	// Takes the first entry of the preference table that the surface offers. Example: with both
	// switches on and only IMMEDIATE, FIFO_RELAXED and FIFO available, MAILBOX is skipped and
	// FIFO_RELAXED is chosen. The available list only filters; its own order has no effect.
	SwapChain::PresentModeChoice
	SwapChain::choosePresentMode (const std::vector< VkPresentModeKHR > & presentModes, bool vSyncEnabled, bool tripleBufferingEnabled, bool showInformation) noexcept
	{
		PresentModeChoice choice{};

		for ( const auto & preference : presentModePreferences(vSyncEnabled, tripleBufferingEnabled) )
		{
			/* FIFO is always available: it is taken without being looked for. */
			if ( preference.presentMode == VK_PRESENT_MODE_FIFO_KHR || std::ranges::find(presentModes, preference.presentMode) != presentModes.end() )
			{
				choice = {preference.presentMode, preference.reason};

				break;
			}
		}

		if ( showInformation )
		{
			std::stringstream available;
			available << "Present modes available:\n";

			for ( const auto presentMode : presentModes )
			{
				available << " - VK_PRESENT_MODE_" << presentModeName(presentMode) << "_KHR\n";
			}

			TraceInfo{TracerTag} << available.str();
			TraceInfo{TracerTag} << "Present mode selected: VK_PRESENT_MODE_" << presentModeName(choice.presentMode) << "_KHR [" << choice.reason << "]";
		}

		return choice;
	}

	SwapChain::ResolveModes
	SwapChain::chooseResolveModes (const VkPhysicalDeviceDepthStencilResolveProperties & properties) noexcept
	{
		/* Sample zero is the one mode every device supports for both aspects. */
		ResolveModes modes{VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_NONE};

		/* Without independent resolves, a device that does not take a lone "none" wants both aspects resolved alike. */
		if ( properties.independentResolve == VK_FALSE && properties.independentResolveNone == VK_FALSE )
		{
			// With both properties false the pair becomes SAMPLE_ZERO for depth and stencil. If
			// either one is true, stencil stays at NONE and only depth is resolved.
			modes.stencil = modes.depth;
		}

		return modes;
	}

	// Checks the real number of images, which can be higher than the number requested. Zero is
	// refused as well, since the headless path of acquireNextImage() takes a modulo by this count.
	bool
	SwapChain::acceptImageCount (uint32_t imageCount) noexcept
	{
		if ( imageCount >= 1 && imageCount <= MaxImages )
		{
			return true;
		}

		TraceError{TracerTag} << "The driver created a swap-chain of " << imageCount << " images; the engine handles 1 to " << MaxImages << " : the swap-chain is refused !";

		return false;
	}

	/* ---- Creation. ---- */

	VkExtent2D
	SwapChain::windowFramebufferSize () const noexcept
	{
		const auto packed = m_renderer.window().framebufferExtent();

		// The window packs both sizes into one 64-bit value, width in the high half and height in
		// the low half. Example: 0x0000078000000438 unpacks to 1920x1080.
		return {static_cast< uint32_t >(packed >> 32), static_cast< uint32_t >(packed & 0xFFFFFFFFU)};
	}

	// Fills m_createInfo in both modes. In a headless run no Vulkan swap-chain is made: the
	// structure is just the record of count, format and size for the later steps, m_handle is left
	// alone and oldSwapChain is ignored.
	bool
	SwapChain::createBaseSwapChain (VkSwapchainKHR oldSwapChain) noexcept
	{
		if ( !m_isHeadless )
		{
			return this->createWindowedSwapChain(oldSwapChain);
		}

		const auto size = this->windowFramebufferSize();

		m_createInfo = {};
		m_createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
		m_createInfo.minImageCount = m_tripleBufferingEnabled ? 3 : 2;
		// An explicit window-less format wins over the sRGB setting; VK_FORMAT_UNDEFINED means
		// none was given.
		m_createInfo.imageFormat = m_windowLessColorFormat != VK_FORMAT_UNDEFINED ? m_windowLessColorFormat : (m_sRGBEnabled ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM);
		m_createInfo.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
		// A Vulkan image cannot have a zero dimension, so an empty framebuffer size becomes 1.
		m_createInfo.imageExtent = {std::max(size.width, 1U), std::max(size.height, 1U)};
		m_createInfo.imageArrayLayers = 1;
		m_createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
		m_createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;

		this->setExtent({m_createInfo.imageExtent.width, m_createInfo.imageExtent.height, 1});

		if ( m_showInformation )
		{
			TraceInfo{TracerTag} << "Headless swap-chain (window-less run): " << m_createInfo.minImageCount << " engine-owned images of " << m_createInfo.imageExtent.width << "x" << m_createInfo.imageExtent.height << ".";
		}

		return true;
	}

	// Takes ownership of oldSwapChain once the creation call is reached: the handle is destroyed
	// there on success and on failure. The earlier returns, for a failed surface update or a
	// missing format, leave it untouched and still held by m_handle.
	bool
	SwapChain::createWindowedSwapChain (VkSwapchainKHR oldSwapChain) noexcept
	{
		auto * surface = m_renderer.window().surface();

		/* The limits follow the window: they are read again for every chain. */
		if ( !surface->update(this->device()) )
		{
			return false;
		}

		const auto surfaceFormat = chooseSurfaceFormat(surface->formats(), m_sRGBEnabled, m_showInformation);

		if ( !surfaceFormat.has_value() )
		{
			return false;
		}

		const auto & capabilities = surface->capabilities();
		const auto imageCount = chooseImageCount(capabilities, m_tripleBufferingEnabled, m_vSyncEnabled);

		// Written back before the present mode is chosen, so the mode matches the buffering really
		// obtained. A later recreation starts from these adjusted values, not from the settings.
		m_tripleBufferingEnabled = imageCount.tripleBufferingEnabled;
		m_vSyncEnabled = imageCount.vSyncEnabled;

		const auto size = this->windowFramebufferSize();
		const auto presentMode = choosePresentMode(surface->presentModes(), m_vSyncEnabled, m_tripleBufferingEnabled, m_showInformation);

		m_createInfo = {};
		m_createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
		m_createInfo.surface = surface->handle();
		m_createInfo.minImageCount = imageCount.imageCount;
		m_createInfo.imageFormat = surfaceFormat->format;
		m_createInfo.imageColorSpace = surfaceFormat->colorSpace;
		m_createInfo.imageExtent = chooseExtent(capabilities, size.width, size.height);
		m_createInfo.imageArrayLayers = 1;
		m_createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
		m_createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
		m_createInfo.preTransform = capabilities.currentTransform;
		m_createInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
		m_createInfo.presentMode = presentMode.presentMode;
		m_createInfo.clipped = VK_TRUE;
		m_createInfo.oldSwapchain = oldSwapChain;

		// The new handle goes to a local first, as m_handle must still name the old chain for the
		// comparison below.
		VkSwapchainKHR handle = VK_NULL_HANDLE;
		const auto deviceHandle = this->device()->handle();
		const auto result = vkCreateSwapchainKHR(deviceHandle, &m_createInfo, nullptr, &handle);

		/* The old chain is retired whatever the result: it cannot be presented to any more. */
		if ( oldSwapChain != VK_NULL_HANDLE )
		{
			vkDestroySwapchainKHR(deviceHandle, oldSwapChain, nullptr);
			// m_createInfo outlives this call, so the destroyed handle is removed from it.
			m_createInfo.oldSwapchain = VK_NULL_HANDLE;

			if ( m_handle == oldSwapChain )
			{
				m_handle = VK_NULL_HANDLE;
			}
		}

		m_handle = result == VK_SUCCESS ? handle : VK_NULL_HANDLE;

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to create the swap-chain : " << vkResultToCString(result) << " !";

			return false;
		}

		this->setExtent({m_createInfo.imageExtent.width, m_createInfo.imageExtent.height, 1});

		return true;
	}

	bool
	SwapChain::prepareFrameData () noexcept
	{
		// In a headless run the requested count is the final one. With a window it is only a
		// minimum, and the driver is asked how many images it really made; the null array makes
		// the call return just the count.
		uint32_t imageCount = m_createInfo.minImageCount;

		if ( !m_isHeadless )
		{
			if ( const auto result = vkGetSwapchainImagesKHR(this->device()->handle(), m_handle, &imageCount, nullptr); result != VK_SUCCESS )
			{
				TraceError{TracerTag} << "Unable to get image count from the swap-chain : " << vkResultToCString(result) << " !";

				return false;
			}

			if ( m_showInformation )
			{
				TraceInfo{TracerTag} << "The swap-chain will use " << imageCount << " images.";
			}
		}

		if ( !acceptImageCount(imageCount) )
		{
			return false;
		}

		// Set only after the count was accepted, so m_imageCount and the size of m_frames agree.
		m_imageCount = imageCount;
		m_frames.resize(imageCount);

		return true;
	}

	// Clears m_handle in every case, which makes a repeated call harmless.
	void
	SwapChain::destroySwapChainHandle () noexcept
	{
		if ( m_handle != VK_NULL_HANDLE && this->hasDevice() )
		{
			vkDestroySwapchainKHR(this->device()->handle(), m_handle, nullptr);
		}

		m_handle = VK_NULL_HANDLE;
	}

	bool
	SwapChain::onCreate (Graphics::Renderer & /*renderer*/) noexcept
	{
		if ( !this->hasDevice() || (!m_isHeadless && m_renderer.window().surface() == nullptr) )
		{
			TraceError{TracerTag} << "No device or window surface to create the swap-chain !";

			return false;
		}

		// Creating must be set before the work starts: publishReady() later accepts only this
		// value, which is how a change of state made in the meantime is noticed.
		m_status.exchange(SwapChainStatus::Creating, std::memory_order_acq_rel);

		// Failure only records the state and returns false. Whatever was already built stays in
		// the members until the destructor or a destruction frees it.
		const auto fail = [this] (const char * message) {
			TraceError{TracerTag} << message;

			m_status.exchange(SwapChainStatus::Failed, std::memory_order_acq_rel);

			return false;
		};

		if ( !this->createBaseSwapChain(VK_NULL_HANDLE) )
		{
			return fail("Unable to create the base of the swap-chain !");
		}

		if ( !this->prepareFrameData() )
		{
			return fail("Unable to prepare data to complete the swap-chain !");
		}

		if ( !this->createFramebuffer() )
		{
			return fail("Unable to complete the framebuffer !");
		}

		// Comes before publishReady(), since isReadyForRendering() needs the created flag as well
		// as the Ready status.
		this->setCreated();
		this->publishReady();

		return true;
	}

	void
	SwapChain::onDestroy () noexcept
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to destroy the swap-chain " << static_cast< const void * >(m_handle) << " (" << this->id() << ") !";

			return;
		}

		// The status leaves Ready before anything is freed, so acquireNextImage() stops handing
		// out images first.
		m_status.exchange(SwapChainStatus::Uninitialized, std::memory_order_acq_rel);

		/* The images and views may still be used by the last frames. */
		this->device()->waitIdle("SwapChain::onDestroy()");

		// The frames go before the handle, because the presentable images belong to the Vulkan
		// swap-chain and views on them must not outlive it.
		m_frames.clear();
		this->destroySwapChainHandle();
		this->setDestroyed();
	}

	void
	SwapChain::publishReady () noexcept
	{
		// A plain store of Ready would erase a Degraded mark set while the chain was being built.
		// The exchange succeeds only if the status is still Creating; otherwise the newer state is
		// kept.
		if ( auto expected = SwapChainStatus::Creating; !m_status.compare_exchange_strong(expected, SwapChainStatus::Ready, std::memory_order_acq_rel) )
		{
			TraceInfo{TracerTag} << "The window was resized during the swap-chain (re)creation: it stays degraded and is recreated on the next frame.";
		}
	}

	/* ---- Frames. ---- */

	std::optional< uint32_t >
	SwapChain::acquireNextImage (const Sync::Semaphore * imageAvailable, uint64_t timeoutNanoseconds) noexcept
	{
		if ( this->status() != SwapChainStatus::Ready )
		{
			return std::nullopt;
		}

		// A null semaphore is passed on as VK_NULL_HANDLE. The windowed call gives no fence
		// either, and Vulkan requires at least one of the two, so only a headless run can do
		// without the semaphore.
		const VkSemaphore semaphore = imageAvailable != nullptr ? imageAvailable->handle() : VK_NULL_HANDLE;

		if ( m_isHeadless )
		{
			// No presentation engine picks the image here, so the index simply goes round: with 3
			// images, 0, 1, 2, then 0 again.
			m_currentImageIndex = (m_currentImageIndex + 1) % m_imageCount;

			const std::array< VkSemaphore, 1 > signals{semaphore};
			SynchInfo synchInfo{};

			if ( semaphore != VK_NULL_HANDLE )
			{
				synchInfo.signalSemaphores = signals;
			}

			// Nothing else would signal the semaphore in a headless run, so a submission without
			// commands does it. The frame can then wait on it exactly as it does with a window.
			const auto * queue = m_renderer.graphicsQueue();

			if ( queue == nullptr || !queue->submit(synchInfo) )
			{
				TraceError{TracerTag} << "Unable to signal the image-available semaphore of the headless image #" << m_currentImageIndex << " !";

				m_status.exchange(SwapChainStatus::Failed, std::memory_order_acq_rel);

				return std::nullopt;
			}

			return m_currentImageIndex;
		}

		const auto result = vkAcquireNextImageKHR(this->device()->handle(), m_handle, timeoutNanoseconds, semaphore, VK_NULL_HANDLE, &m_currentImageIndex);

		switch ( result )
		{
			case VK_SUCCESS :
				return m_currentImageIndex;

			// The image was acquired and its semaphore will be signalled, so the index is still
			// returned for this frame. The Degraded status blocks the next acquisition until the
			// chain is rebuilt.
			case VK_SUBOPTIMAL_KHR :
				m_status.exchange(SwapChainStatus::Degraded, std::memory_order_acq_rel);

				return m_currentImageIndex;

			// Unlike the suboptimal case no image was acquired, so the caller gets nothing and
			// must skip the frame.
			case VK_ERROR_OUT_OF_DATE_KHR :
				m_status.exchange(SwapChainStatus::Degraded, std::memory_order_acq_rel);

				return std::nullopt;

			case VK_NOT_READY :
				TraceWarning{TracerTag} << "The swap-chain is not ready!";

				m_status.exchange(SwapChainStatus::Uninitialized, std::memory_order_acq_rel);

				return std::nullopt;

			// The status stays Ready: the chain itself is still usable and a later call can try
			// again.
			case VK_TIMEOUT :
				TraceWarning{TracerTag} << "The acquisition of the next image was canceled by the " << timeoutNanoseconds << " ns timeout!";

				return std::nullopt;

			default :
				TraceError{TracerTag} << "Error from the swap-chain : " << vkResultToCString(result) << " !";

				if ( const auto * hint = vkResultDiagnosticHint(result); hint != nullptr )
				{
					TraceWarning{TracerTag} << hint;
				}

				m_status.exchange(SwapChainStatus::Failed, std::memory_order_acq_rel);

				return std::nullopt;
		}
	}

	void
	SwapChain::present (uint32_t imageIndex, const Queue * queue, VkSemaphore renderFinished) noexcept
	{
		// A headless image is not shown, but its semaphore must still be waited on. A binary
		// semaphore cannot be signalled again before its last signal is consumed, so the next use
		// would fail without this empty submission.
		if ( m_isHeadless )
		{
			const std::array< VkSemaphore, 1 > waits{renderFinished};
			const std::array< VkPipelineStageFlags, 1 > stages{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
			SynchInfo synchInfo{};

			if ( renderFinished != VK_NULL_HANDLE )
			{
				synchInfo.waitSemaphores = waits;
				synchInfo.waitStages = stages;
			}

			if ( queue == nullptr || !queue->submit(synchInfo) )
			{
				TraceError{TracerTag} << "Unable to consume the render-finished semaphore of the headless image #" << imageIndex << " !";

				m_status.exchange(SwapChainStatus::Failed, std::memory_order_acq_rel);
			}

			return;
		}

		if ( queue == nullptr )
		{
			TraceError{TracerTag} << "No queue to present the image #" << imageIndex << " !";

			m_status.exchange(SwapChainStatus::Failed, std::memory_order_acq_rel);

			return;
		}

		VkPresentInfoKHR presentInfo{};
		presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
		// With a count of 0 Vulkan ignores the semaphore pointer, so it can be set unconditionally
		// below.
		presentInfo.waitSemaphoreCount = renderFinished != VK_NULL_HANDLE ? 1 : 0;
		presentInfo.pWaitSemaphores = &renderFinished;
		presentInfo.swapchainCount = 1;
		presentInfo.pSwapchains = &m_handle;
		presentInfo.pImageIndices = &imageIndex;

		// The status goes along with the request. Being atomic it cannot be copied, so the queue
		// works on the chain's own state.
		queue->present(presentInfo, m_status);
	}

	// Compares the window with the size the chain was built for, without relying on the driver to
	// report the resize. It only marks the chain; the rebuilding is left to the recreate methods.
	void
	SwapChain::degradeIfExtentIsStale () noexcept
	{
		if ( m_isHeadless || this->status() != SwapChainStatus::Ready )
		{
			return;
		}

		const auto size = this->windowFramebufferSize();
		const auto * surface = m_renderer.window().surface();

		/* A minimised window has no framebuffer: nothing to fit until it comes back. */
		if ( size.width == 0 || size.height == 0 || surface == nullptr )
		{
			return;
		}

		/* Surfaces whose extent follows the window (X11: the limits are both the size at the last refresh) cannot bound
		 * the new size: their stale limits would hide every resize. */
		const auto & capabilities = surface->capabilities();
		const bool followsWindow = capabilities.minImageExtent.width == capabilities.maxImageExtent.width && capabilities.minImageExtent.height == capabilities.maxImageExtent.height;
		// Clamping gives the size a new chain would really get. With a maximum width of 4096 and a
		// window 5000 wide, the chain is already at 4096 and counts as up to date; comparing with
		// 5000 would ask for a recreation again and again.
		const auto wanted = followsWindow ? size : chooseExtent(capabilities, size.width, size.height);

		if ( wanted.width == m_createInfo.imageExtent.width && wanted.height == m_createInfo.imageExtent.height )
		{
			return;
		}

		// The exchange from Ready keeps a state set by someone else since the check at the top,
		// such as Failed or Creating.
		auto expected = SwapChainStatus::Ready;

		if ( m_status.compare_exchange_strong(expected, SwapChainStatus::Degraded, std::memory_order_acq_rel) )
		{
			TraceInfo{TracerTag} << "The swap-chain extent " << m_createInfo.imageExtent.width << "x" << m_createInfo.imageExtent.height
				<< " no longer matches the window framebuffer (" << wanted.width << "x" << wanted.height << "): recreated on the next frame.";
		}
	}

	// Rebuilds on the same surface, handing the current chain to Vulkan as the old one so that its
	// resources may be reused. The framebuffers are dropped first because they refer to the images
	// of that chain.
	bool
	SwapChain::recreate () noexcept
	{
		/* The images of the chain may still be in use by the frames in flight and their presentations. */
		m_renderer.waitForRenderingIdle();

		this->resetFramebuffer();

		m_status.exchange(SwapChainStatus::Creating, std::memory_order_acq_rel);

		return this->completeRecreation(m_handle, "Unable to recreate the base of the swap-chain !");
	}

	// Shared end of both recreations. Ready is published last, after the framebuffers and the
	// projection match the new extent; on failure it is not published, so no image can be
	// acquired.
	bool
	SwapChain::completeRecreation (VkSwapchainKHR oldSwapChain, const char * baseFailure) noexcept
	{
		if ( !this->createBaseSwapChain(oldSwapChain) )
		{
			TraceError{TracerTag} << baseFailure;

			return false;
		}

		if ( !this->createFramebuffer() )
		{
			TraceError{TracerTag} << "Unable to complete the framebuffer !";

			return false;
		}

		this->updateViewProperties();
		this->publishReady();

		return true;
	}

	// Replaces the window surface as well as the chain, for when the surface itself can no longer
	// be used. A headless run has no surface, so the plain recreation is enough.
	bool
	SwapChain::fullRecreate () noexcept
	{
		if ( m_isHeadless )
		{
			return this->recreate();
		}

		m_renderer.waitForRenderingIdle();

		this->resetFramebuffer();

		m_status.exchange(SwapChainStatus::Creating, std::memory_order_acq_rel);

		// Vulkan requires a swap-chain to be destroyed before its surface, so this must stay ahead
		// of recreateSurface().
		this->destroySwapChainHandle();

		auto & window = m_renderer.window();

		if ( !window.recreateSurface() )
		{
			TraceError{TracerTag} << "Unable to recreate the Vulkan surface !";

			return false;
		}

		if ( !window.surface()->update(this->device()) )
		{
			TraceError{TracerTag} << "Unable to update the new surface properties !";

			return false;
		}

		// The previous chain is already gone and belonged to the previous surface, so there is no
		// old handle to pass on.
		return this->completeRecreation(VK_NULL_HANDLE, "Unable to create the new swap-chain !");
	}
}
