#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/NameableTrait.hpp"
#include "Graphics/Types.hpp"
#include "Tessaline/Declaration/Blocks.hpp"

namespace Ovl::Vulkan
{
	class DescriptorSetLayout;
}

namespace Ovl::Graphics::Material
{
	/** @brief A material as the pipelines see it: whether it blends with what is behind, and how. */
	class Interface : public Base::NameableTrait
	{
		public:

			Interface (const Interface & copy) = delete;
			Interface (Interface && other) = delete;
			Interface & operator= (const Interface & copy) = delete;
			Interface & operator= (Interface && other) = delete;

			~Interface () override = default;

			/** @brief Whether the material reads the colour already drawn behind it. */
			[[nodiscard]]
			virtual bool requiresGrabPass () const noexcept = 0;

			[[nodiscard]]
			virtual BlendingMode blendingMode () const noexcept = 0;

			/** @brief Whether blending was enabled on the material. */
			[[nodiscard]]
			virtual bool isBlendingEnabled () const noexcept = 0;

			/**
			 * @brief Uploads the properties changed since the last upload into the frame slot's region. Rendering thread
			 * (the renderer's flush of the material updates); false when the upload failed.
			 */
			virtual bool updateVideoMemory (uint32_t frameIndex) = 0;

			/** @brief The layout of the material's descriptor set; null when the material binds no set. */
			[[nodiscard]]
			virtual std::shared_ptr< Vulkan::DescriptorSetLayout > descriptorSetLayout () const noexcept = 0;

			/** @brief The declaration of the material's uniform block ("ubMaterial") at that set and binding. */
			[[nodiscard]]
			virtual Tessaline::Declaration::UniformBlock getUniformBlock (uint32_t set, uint32_t binding) const = 0;

		protected:

			explicit Interface (std::string name) noexcept : NameableTrait{std::move(name)} { }
	};
}
