#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>

#include "Base/PixelFactory/Color.hpp"
#include "Tessaline/Declaration/Resources.hpp"

namespace Ovl::Vulkan
{
	class TextureInterface;
}

namespace Ovl::Graphics
{
	class Renderer;

	namespace TextureResource
	{
		class Abstract;
	}
}

namespace Ovl::Graphics::Material::Component
{
	/** @brief What fills a component's channel. */
	enum class Kind : uint8_t
	{
		Value = 0,
		Color = 1,
		Texture = 2
	};

	/**
	 * @brief One channel of the standard material (albedo, roughness, normal, ...): a value or a colour held in the
	 * material's uniform block, or a sampled texture; its variable is the GLSL name under which the fragment code reads it.
	 * @note Owned by the material's component table; built while the material loads, read by the generators afterwards.
	 */
	class Interface
	{
		public:

			Interface () noexcept = default;
			Interface (const Interface & copy) = delete;
			Interface (Interface && other) = delete;
			Interface & operator= (const Interface & copy) = delete;
			Interface & operator= (Interface && other) = delete;
			virtual ~Interface () = default;

			/** @brief Makes what the component samples on the GPU and takes its binding from nextBinding. A loading thread. */
			virtual bool create (Renderer & renderer, uint32_t & nextBinding, const std::stop_token & stopToken) = 0;

			[[nodiscard]]
			virtual const std::string & variableName () const noexcept = 0;

			[[nodiscard]]
			virtual Kind type () const noexcept = 0;

			[[nodiscard]]
			virtual bool isOpaque () const noexcept = 0;

			/** @brief The sampled texture; null for a value or a colour. */
			[[nodiscard]]
			virtual std::shared_ptr< Vulkan::TextureInterface > texture () const noexcept = 0;

			/** @brief The sampled texture as a resource; null for a value, a colour or a texture that is no resource. */
			[[nodiscard]]
			virtual std::shared_ptr< TextureResource::Abstract > textureResource () const noexcept = 0;

			/** @brief The sampler declaration of the component in that descriptor set; empty for a value or a colour. */
			[[nodiscard]]
			virtual Tessaline::Declaration::Sampler getSampler (uint32_t set) const = 0;
	};

	/** @brief A channel read from a member of the material's uniform block, such as "ubMaterial.roughness". */
	class Value final : public Interface
	{
		public:

			explicit Value (std::string variableName) noexcept : m_variableName{std::move(variableName)} { }

			bool create (Renderer & /*renderer*/, uint32_t & /*nextBinding*/, const std::stop_token & /*stopToken*/) override { return true; }

			[[nodiscard]] const std::string & variableName () const noexcept override { return m_variableName; }
			[[nodiscard]] Kind type () const noexcept override { return Kind::Value; }
			[[nodiscard]] bool isOpaque () const noexcept override { return true; }
			[[nodiscard]] std::shared_ptr< Vulkan::TextureInterface > texture () const noexcept override { return nullptr; }
			[[nodiscard]] std::shared_ptr< TextureResource::Abstract > textureResource () const noexcept override { return nullptr; }
			[[nodiscard]] Tessaline::Declaration::Sampler getSampler (uint32_t /*set*/) const override { return {0, 0, nullptr, nullptr, 0}; }

		private:

			std::string m_variableName;
	};

	/** @brief A channel read from a colour member of the uniform block; the component keeps the colour; opaque when alpha is 1. */
	class Color final : public Interface
	{
		public:

			Color (std::string variableName, const Base::PixelFactory::Color< float > & color) noexcept : m_variableName{std::move(variableName)}, m_color{color} { }

			bool create (Renderer & /*renderer*/, uint32_t & /*nextBinding*/, const std::stop_token & /*stopToken*/) override { return true; }

			[[nodiscard]] const std::string & variableName () const noexcept override { return m_variableName; }
			[[nodiscard]] Kind type () const noexcept override { return Kind::Color; }
			[[nodiscard]] bool isOpaque () const noexcept override { return m_color.alpha() >= 1.0F; }
			[[nodiscard]] std::shared_ptr< Vulkan::TextureInterface > texture () const noexcept override { return nullptr; }
			[[nodiscard]] std::shared_ptr< TextureResource::Abstract > textureResource () const noexcept override { return nullptr; }
			[[nodiscard]] Tessaline::Declaration::Sampler getSampler (uint32_t /*set*/) const override { return {0, 0, nullptr, nullptr, 0}; }

			[[nodiscard]]
			const Base::PixelFactory::Color< float > & color () const noexcept { return m_color; }

		private:

			std::string m_variableName;
			Base::PixelFactory::Color< float > m_color;
	};

	/** @brief "Value" + ".\nVariable name: " + the variable. */
	[[nodiscard]]
	std::string to_string (const Value & component);

	/** @brief "Color" + ".\nVariable name: " + the variable + "\nColor: " + the colour. */
	[[nodiscard]]
	std::string to_string (const Color & component);

	std::ostream & operator<< (std::ostream & out, const Value & component);

	std::ostream & operator<< (std::ostream & out, const Color & component);
}
