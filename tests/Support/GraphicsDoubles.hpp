#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"

namespace Ovl::Tests
{
	/** @brief A render target whose answers the test sets. */
	class FakeRenderTarget final : public Graphics::RenderTarget::Abstract
	{
		public:

			explicit FakeRenderTarget (std::string name = "FakeTarget") noexcept : Abstract{std::move(name)} { }

			[[nodiscard]] uint32_t samples () const noexcept override { return sampleCount; }
			[[nodiscard]] uint32_t width () const noexcept override { return targetWidth; }
			[[nodiscard]] uint32_t height () const noexcept override { return targetHeight; }
			[[nodiscard]] bool isReadyForRendering () const noexcept override { return ready; }
			[[nodiscard]] const Vulkan::Framebuffer * framebuffer () const noexcept override { return targetFramebuffer; }

			uint32_t sampleCount{1};
			uint32_t targetWidth{64};
			uint32_t targetHeight{64};
			bool ready{true};
			const Vulkan::Framebuffer * targetFramebuffer{nullptr};
	};

	/** @brief A material whose blending the test sets. */
	class FakeMaterial final : public Graphics::Material::Interface
	{
		public:

			FakeMaterial (bool blending, Graphics::BlendingMode mode, bool grabPass = false) noexcept
				: Interface{"FakeMaterial"}, m_blending{blending}, m_mode{mode}, m_grabPass{grabPass}
			{

			}

			[[nodiscard]] bool requiresGrabPass () const noexcept override { return m_grabPass; }
			[[nodiscard]] Graphics::BlendingMode blendingMode () const noexcept override { return m_mode; }
			[[nodiscard]] bool isBlendingEnabled () const noexcept override { return m_blending; }

		private:

			bool m_blending;
			Graphics::BlendingMode m_mode;
			bool m_grabPass;
	};

	/** @brief A renderable instance with a given flag word. */
	class FakeRenderableInstance final : public Graphics::RenderableInstance::Abstract
	{
		public:

			explicit FakeRenderableInstance (uint32_t flags = 0) noexcept : Abstract{flags} { }
	};

	/** @brief A geometry over buffers the test owns, with its sub-geometry ranges. */
	class FakeGeometry final : public Graphics::Geometry::Interface
	{
		public:

			FakeGeometry () noexcept : Interface{"FakeGeometry"} { }

			[[nodiscard]] Graphics::Topology topology () const noexcept override { return geometryTopology; }
			[[nodiscard]] uint32_t flags () const noexcept override { return geometryFlags; }
			[[nodiscard]] const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return vertices; }
			[[nodiscard]] const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return indices; }
			[[nodiscard]] bool useIndexBuffer () const noexcept override { return indices != nullptr; }

			[[nodiscard]]
			std::array< uint32_t, 2 >
			subGeometryRange (uint32_t subGeometryIndex) const noexcept override
			{
				return subGeometryIndex < ranges.size() ? ranges[subGeometryIndex] : std::array< uint32_t, 2 >{0, 0};
			}

			const Vulkan::VertexBufferObject * vertices{nullptr};
			const Vulkan::IndexBufferObject * indices{nullptr};
			std::vector< std::array< uint32_t, 2 > > ranges;
			Graphics::Topology geometryTopology{Graphics::Topology::TriangleList};
			uint32_t geometryFlags{0};
	};
}
