#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Base/VertexFactory/Shape.hpp"

namespace Ovl::Tessaline
{
	class ShaderManager;
}

namespace Ovl::Vulkan
{
	class Device;
}

namespace Ovl::Graphics::Compute
{
	/**
	 * @brief Cuts placed triangle meshes into one-bit cross-sections on the GPU. Each slice is a plane perpendicular to
	 * the viewing direction, sampled on a resolution × resolution grid that tightly frames the meshes; a pixel is inside
	 * when the ray leaving its centre on the plane along the viewing direction crosses the surfaces an odd number of
	 * times (a watertight test: a ray through an edge or a vertex shared by triangles crosses a closed surface once).
	 * @note For applications; the engine never calls it. Needs only a device and the shader manager. Every call blocks
	 * the calling thread (each slice is submitted and waited for); one analyser is used by one thread at a time.
	 * Failures trace one Error under TracerTag.
	 */
	class XRayAnalyzer final
	{
		public:

			static constexpr auto TracerTag{"GraphicsComputeXRayAnalyzer"};

			/** @brief The grid cells per side of the square: a ray tests only the triangles binned in its cell. */
			static constexpr uint32_t GridResolution{128};
			/** @brief The widening of the meshes' view-space bounds on both sides of each axis. */
			static constexpr float BoundsMargin{0.01F};

			using Shape = Base::VertexFactory::Shape< float, unsigned int >;
			using Frame = Base::Math::CartesianFrame< float >;
			using Pixmap = Base::PixelFactory::Pixmap< unsigned char, unsigned int >;
			/** @brief Receives the slice index and the slice's pixmap (valid only during the call). */
			using SliceCallback = std::function< void (uint32_t, const Pixmap &) >;

			/** @brief The GLSL of the slice pass. */
			static const std::string ComputeShaderSource;

			/** @brief Keeps the device and the shader manager; no GPU object is made. */
			XRayAnalyzer (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager);

			XRayAnalyzer (const XRayAnalyzer & copy) = delete;
			XRayAnalyzer (XRayAnalyzer && other) = delete;
			XRayAnalyzer & operator= (const XRayAnalyzer & copy) = delete;
			XRayAnalyzer & operator= (XRayAnalyzer && other) = delete;

			/** @brief Releases every GPU object. */
			~XRayAnalyzer ();

			/**
			 * @brief Adds a mesh placed in the world by a frame (position and axes; its scale is not applied). The shape is
			 * kept by reference: it must live, unchanged, until prepare() has returned.
			 */
			void addShape (const Shape & shape, const Frame & frame);

			/** @brief Sets the viewpoint: its position is the origin of slice depths, slices are cut along its forward axis. */
			void setViewpoint (const Frame & viewpoint) noexcept;

			/**
			 * @brief Builds the geometry, the grid and every GPU object for slices of resolution × resolution pixels; call it
			 * again after adding shapes or moving the viewpoint. @return false without a message when there is no shape or the
			 * resolution is 0; false with an Error for a non-finite vertex, sizes beyond the device's limits (refused before
			 * anything is allocated) or a failed GPU object. A failure leaves the analyser unprepared.
			 */
			[[nodiscard]]
			bool prepare (uint32_t resolution);

			/** @brief Whether the last prepare() succeeded. */
			[[nodiscard]]
			bool isPrepared () const noexcept;

			/**
			 * @brief Computes the slice at a fraction of the depth range (0 the nearest plane, 1 the farthest) as an RGBA
			 * pixmap: inside pixels (255, 255, 255, 255) over opaque black. @return An empty pixmap when not prepared, or with
			 * an Error when the submission, the wait or the read-back fails.
			 */
			[[nodiscard]]
			Pixmap scan (float fraction);

			/**
			 * @brief Computes sliceCount slices evenly over the depth range (a single slice cuts its middle) and calls the
			 * callback with each, in order, on the calling thread: a one-channel pixmap of 0 and 255 with decode on, an empty
			 * pixmap with it off. Nothing when not prepared or sliceCount is 0. A failed slice traces an Error and ends the run
			 * before its callback.
			 */
			void scanAll (uint32_t sliceCount, const SliceCallback & callback, bool decode);

		private:

			struct Impl;

			std::unique_ptr< Impl > m_impl;
	};
}
