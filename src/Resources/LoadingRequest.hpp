#pragma once

#include <filesystem>
#include <memory>

#include "Base/Network/URI.hpp"
#include "BaseInformation.hpp"

namespace Ovl::Resources
{
	class ResourceTrait;

	/**
	 * @brief One pending load: a definition, the resource being loaded and, for a URL, its download ticket.
	 * @note A value used by one thread at a time (the container's, under its lock). Messages go under "LoadingRequest".
	 */
	class LoadingRequest final
	{
		public:

			static constexpr auto TracerTag{"LoadingRequest"};

			/** @brief Ticket values other than a download manager ticket (1 and up). */
			static constexpr int NoDownload{-4};
			static constexpr int DownloadPending{-1};
			static constexpr int DownloadProcessed{-2};
			static constexpr int DownloadFailed{-3};

			/** @brief An ExternalData definition with a valid URL starts DownloadPending, an invalid one DownloadFailed (traced). */
			LoadingRequest (BaseInformation definition, std::shared_ptr< ResourceTrait > resource);

			/** @brief True for an ExternalData request whose download has not started. */
			[[nodiscard]]
			bool isDownloadable () const;

			/** @brief The URL of an ExternalData request; an empty URI otherwise. */
			[[nodiscard]]
			Base::Network::URI url () const;

			/** @brief DownloadPending becomes the ticket; anything else is refused (traced). */
			void setDownloadTicket (int ticket);

			/** @brief The download ended with a file: the request becomes a LocalData one (an empty path fails it). */
			void setDownloadProcessed (const std::filesystem::path & filepath);

			/** @brief The download failed. */
			void setDownloadFailed ();

			[[nodiscard]]
			const BaseInformation & definition () const noexcept { return m_definition; }

			[[nodiscard]]
			const std::shared_ptr< ResourceTrait > & resource () const noexcept { return m_resource; }

			[[nodiscard]]
			int downloadTicket () const noexcept { return m_downloadTicket; }

			/** @brief Whether the data was downloaded (the file is a cached download). */
			[[nodiscard]]
			bool wasDownloaded () const noexcept { return m_downloadTicket == DownloadProcessed; }

		private:

			/** @brief Traces and answers false when the request is not ExternalData. */
			[[nodiscard]]
			bool checkExternal () const;

			BaseInformation m_definition;
			std::shared_ptr< ResourceTrait > m_resource;
			int m_downloadTicket{NoDownload};
			bool m_external{false};
	};
}
