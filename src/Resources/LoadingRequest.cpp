/*
 * Tracks a load request's download state in one integer, m_downloadTicket: the constructor picks
 * the starting value from the definition's source type and the setters move it on. A valid URL
 * goes from DownloadPending to a ticket, then to DownloadProcessed or DownloadFailed. The setters
 * leave a request that did not start as ExternalData untouched, apart from a trace.
 */
#include "LoadingRequest.hpp"

#include "Tracer.hpp"

namespace Ovl::Resources
{
	LoadingRequest::LoadingRequest (BaseInformation definition, std::shared_ptr< ResourceTrait > resource)
		: m_definition{std::move(definition)}, m_resource{std::move(resource)}
	{
		switch ( m_definition.sourceType() )
		{
			case SourceType::ExternalData :
			{
				// Records the starting source type, so checkExternal() still accepts the request
				// once updateFromDownload() has changed the definition.
				m_external = true;

				// A definition without a data string gives an empty URI text, which has no scheme
				// and so ends as DownloadFailed.
				const Base::Network::URI uri{m_definition.dataString().value_or(std::string{})};

				if ( !uri.scheme().empty() && uri.hasHost() )
				{
					m_downloadTicket = DownloadPending;
				}
				else
				{
					TraceError{TracerTag} << "'" << uri.redacted() << "' is not a valid URL ! Download cancelled ...";

					m_downloadTicket = DownloadFailed;
				}
				break;
			}

			case SourceType::Undefined :
				TraceError{TracerTag} << "Undefined type for resource request !";
				break;

			case SourceType::LocalData :
			case SourceType::DirectData :
				break;
		}
	}

	bool
	LoadingRequest::checkExternal () const
	{
		if ( !m_external )
		{
			TraceError{TracerTag} << "This request is not external !";

			return false;
		}

		return true;
	}

	bool
	LoadingRequest::isDownloadable () const
	{
		return this->checkExternal() && m_downloadTicket == DownloadPending;
	}

	Base::Network::URI
	LoadingRequest::url () const
	{
		if ( m_definition.sourceType() != SourceType::ExternalData )
		{
			return {};
		}

		return Base::Network::URI{m_definition.dataString().value_or(std::string{})};
	}

	void
	LoadingRequest::setDownloadTicket (int ticket)
	{
		if ( !this->checkExternal() )
		{
			return;
		}

		// Once -1 has become ticket 7, a call with 8 is refused and 7 stays.
		if ( m_downloadTicket != DownloadPending )
		{
			TraceError{TracerTag} << "Cannot set a ticket to a request which is not in 'DownloadPending' status !";

			return;
		}

		m_downloadTicket = ticket;
	}

	void
	LoadingRequest::setDownloadProcessed (const std::filesystem::path & filepath)
	{
		if ( !this->checkExternal() )
		{
			return;
		}

		if ( filepath.empty() )
		{
			TraceError{TracerTag} << "A processed download must come with its local file path !";

			m_downloadTicket = DownloadFailed;

			return;
		}

		m_downloadTicket = DownloadProcessed;
		m_definition.updateFromDownload(filepath);
	}

	void
	LoadingRequest::setDownloadFailed ()
	{
		if ( !this->checkExternal() )
		{
			return;
		}

		m_downloadTicket = DownloadFailed;
	}
}
