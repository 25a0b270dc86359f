/*
 * Lets finished TCP connections end without cutting off what was sent last. The sending side is
 * shut first, then incoming bytes are read and dropped until the peer ends, an error occurs, the
 * byte budget is passed or the timer fires. The closer holds weak pointers only: the handlers of
 * the pending wait and receive own each Lingering. Both lead to closeNow(), whose flag makes a
 * second arrival harmless.
 */
#include "GracefulCloser.hpp"

#include <algorithm>

#include "SocketHelpers.hpp"

namespace Ovl::Base::Network
{
	GracefulCloser::Lingering::Lingering (std::shared_ptr< Socket > socket, size_t drainBudget)
		: m_socket{std::move(socket)}, m_timer{m_socket->get_executor()}, m_drainBudget{drainBudget}
	{
	}

	void
	GracefulCloser::Lingering::closeNow ()
	{
		if ( m_closed )
		{
			return;
		}

		// Set before the cancel and the close, because the handlers these abort run later and must
		// find the flag set.
		m_closed = true;
		m_timer.cancel();

		std::error_code ignored;
		m_socket->close(ignored);
	}

	void
	GracefulCloser::Lingering::abort ()
	{
		this->closeNow();
	}

	void
	GracefulCloser::Lingering::start (int64_t lingerMilliseconds)
	{
		std::error_code error;
		m_socket->shutdown(Socket::shutdown_send, error);

		if ( error )
		{
			this->closeNow();

			return;
		}

		m_timer.expires_at(steadyDeadline(std::chrono::milliseconds{lingerMilliseconds}));
		m_timer.async_wait([self = this->shared_from_this()] (const std::error_code &) {
			self->closeNow();
		});

		this->drain();
	}

	void
	GracefulCloser::Lingering::drain ()
	{
		m_socket->async_receive(asio::buffer(m_buffer), [self = this->shared_from_this()] (const std::error_code & error, size_t bytes) {
			if ( self->m_closed )
			{
				return;
			}

			self->m_drained += bytes;

			// The budget is compared after the bytes came in, so the total can pass it by up to
			// one buffer: with a budget of 10000, full receives reach 4096, 8192, then 12288, and
			// the third one closes.
			if ( !error && self->m_drained <= self->m_drainBudget )
			{
				self->drain();

				return;
			}

			self->closeNow();
		});
	}

	GracefulCloser::GracefulCloser (size_t maxLingering, int64_t lingerMilliseconds, size_t drainBudget) noexcept
		: m_lingerMilliseconds{lingerMilliseconds}, m_maxLingering{maxLingering}, m_drainBudget{drainBudget}
	{
	}

	void
	GracefulCloser::close (Socket socket)
	{
		this->close(std::make_shared< Socket >(std::move(socket)));
	}

	void
	GracefulCloser::close (const std::shared_ptr< Socket > & socket)
	{
		if ( socket == nullptr || !socket->is_open() )
		{
			return;
		}

		this->prune();

		if ( m_entries.size() >= m_maxLingering )
		{
			std::error_code ignored;
			socket->shutdown(Socket::shutdown_both, ignored);
			socket->close(ignored);

			return;
		}

		// This local pointer is the sole owner until start() has registered its handlers. If the
		// half-close fails, the object dies on return and its entry expires.
		auto lingering = std::make_shared< Lingering >(socket, m_drainBudget);
		m_entries.push_back(lingering);
		lingering->start(m_lingerMilliseconds);
	}

	void
	GracefulCloser::prune ()
	{
		std::erase_if(m_entries, [] (const std::weak_ptr< Lingering > & entry) {
			const auto lingering = entry.lock();

			return lingering == nullptr || lingering->isClosed();
		});
	}

	void
	GracefulCloser::abortAll ()
	{
		for ( const auto & entry : m_entries )
		{
			if ( const auto lingering = entry.lock(); lingering != nullptr )
			{
				lingering->abort();
			}
		}

		m_entries.clear();
	}

	size_t
	GracefulCloser::lingering ()
	{
		this->prune();

		return m_entries.size();
	}
}
