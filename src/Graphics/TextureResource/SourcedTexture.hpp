#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Abstract.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief What the texture classes made from one source resource share: the source and the three GPU objects, the
	 * load forms (the store's default, a store file, the source itself; inline JSON refused), the fallback to the
	 * store's default source, and the queries answered by the source. The concrete class makes the GPU objects in
	 * createTexture() and gives its shape (view type, dimensions, …) at construction.
	 * @note texture_t declares its identity (OVL_DECLARE_RESOURCE_IDENTITY) and provides SourceStore (the store of its
	 * source files) and SourceWhat (the source's word in messages: "image", "cubemap").
	 */
	template< typename texture_t, typename source_t >
	class SourcedTexture : public Abstract
	{
		public:

			SourcedTexture (const SourcedTexture & copy) = delete;
			SourcedTexture (SourcedTexture && other) = delete;
			SourcedTexture & operator= (const SourcedTexture & copy) = delete;
			SourcedTexture & operator= (SourcedTexture && other) = delete;

			/** @brief Releases the GPU objects. */
			~SourcedTexture () override { this->destroy(); }

			/** @brief The texture of the source store's "Default" resource. */
			bool
			load () override
			{
				return this->loadSource(m_localData, this->template defaultSource< source_t >(), texture_t::ClassId, texture_t::SourceWhat);
			}

			/** @brief The texture of a file of the source store (the source resource of the same name). */
			bool
			load (const std::filesystem::path & filepath) override
			{
				auto source = this->template storeSource< source_t >(filepath, texture_t::SourceStore, texture_t::ClassId);

				if ( source == nullptr )
				{
					static_cast< void >(this->failLoading());

					return false;
				}

				return this->load(source);
			}

			/** @brief Refused. */
			bool load (const Json::Value & /*data*/) override { return this->refuseJSON(texture_t::ClassId); }

			/** @brief The texture of a source resource. @return false, with an Error, for a null source or a refused dependency. */
			bool
			load (const std::shared_ptr< source_t > & source)
			{
				return this->loadSource(m_localData, source, texture_t::ClassId, texture_t::SourceWhat);
			}

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(texture_t); }

			/** @brief Goes on with the store's loaded default source in place of a failed one. */
			bool onDependencyFailed (const Resources::ResourceTrait & dependency) override { return this->takeDefaultData(m_localData, dependency); }

			bool
			destroyTexture () override
			{
				this->destroy();

				return true;
			}

			[[nodiscard]]
			bool isGrayScale () const noexcept override { return this->isLoaded() && m_localData != nullptr && m_localData->isGrayScale(); }

			[[nodiscard]]
			Base::PixelFactory::Color< float >
			averageColor () const noexcept override
			{
				if ( !this->isLoaded() || m_localData == nullptr )
				{
					return {0.0F, 0.0F, 0.0F, 1.0F};
				}

				return m_localData->averageColor();
			}

			/** @brief The source resource (null before a load). */
			[[nodiscard]]
			std::shared_ptr< source_t > localData () const noexcept { return m_localData; }

		protected:

			SourcedTexture (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags, const Shape & shape) noexcept
				: Abstract{serviceProvider, std::move(name), flags, shape}
			{

			}

			/** @brief A lease on the source's CPU data; empty, with the Error "The <what> of texture '<name>' could not come back ...", when it cannot. */
			[[nodiscard]]
			Resources::ResourceTrait::LocalDataLease
			leaseSource (const char * what)
			{
				auto lease = m_localData != nullptr ? m_localData->acquireLocalData() : Resources::ResourceTrait::LocalDataLease{};

				if ( !lease )
				{
					TraceError{texture_t::ClassId} << "The " << what << " of texture '" << this->name() << "' could not come back (their released CPU copy failed to reload) !";
				}

				return lease;
			}

			std::shared_ptr< source_t > m_localData;
	};
}
