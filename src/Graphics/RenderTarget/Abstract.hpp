#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/NameableTrait.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;
	class Framebuffer;
	class LayoutManager;
}

namespace Ovl::Graphics::RenderTarget
{
	/** @brief Something the renderer draws into through a framebuffer: a view, a shadow map, a texture, the swap chain. */
	class Abstract : public Base::NameableTrait
	{
		public:

			/** @brief The name of the descriptor-set layout of every target's view data. */
			static constexpr auto ViewDataLayoutName{"RenderTargets"};

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			~Abstract () override = default;

			/** @brief The sample count of the target's colour attachments (1 without multisampling). */
			[[nodiscard]]
			virtual uint32_t samples () const noexcept = 0;

			[[nodiscard]]
			virtual uint32_t width () const noexcept = 0;

			[[nodiscard]]
			virtual uint32_t height () const noexcept = 0;

			/** @brief Whether every GPU object of the target exists. */
			[[nodiscard]]
			virtual bool isReadyForRendering () const noexcept = 0;

			/** @brief The framebuffer whose render pass the target renders with; null while not created. */
			[[nodiscard]]
			virtual const Vulkan::Framebuffer * framebuffer () const noexcept = 0;

			/**
			 * @brief The layout of the view data (binding 0: one uniform buffer for the vertex and fragment stages, and the
			 * task and mesh stages where mesh shading is usable), made and registered on first use. Null on failure. Any thread.
			 */
			[[nodiscard]]
			static std::shared_ptr< Vulkan::DescriptorSetLayout > getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) noexcept;

		protected:

			explicit Abstract (std::string name) noexcept : NameableTrait{std::move(name)} { }
	};
}
